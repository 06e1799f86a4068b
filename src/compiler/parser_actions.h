#pragma once

// Rule actions of the line grammar that do more than build one node. Each takes the
// task's Compiler first and owns the values it is given: it deletes what it consumes, on
// success and on every error path. A helper that may end the line answers a Flow; the
// grammar maps it onto the parse (FLOW in compile_parser.yy).
//
// Errors are reported with Compiler::ReportError at level 4 (the first of a line wins).
//
// Adding a statement or a built-in function of the grammar: a helper of this shape in a
// parser_actions_<family>.cpp unit, declared in a section of its own below.

#include <initializer_list>
#include <string>

#include "compiler/expression.h"

class Compiler;
class Declarator;
class InitializerList;
struct CmpPosData;
struct CmpExPosData;
struct CmpMovData;
struct CmpConfData;
struct CmpVelocityData;
struct CmpSlipData;
struct CmpWobjFrameData;
struct Rob_Pos_Struct;
struct Joint_Pos_Struct;

namespace parser_actions {

enum class Flow {
  kContinue,     // the action is done; parsing goes on
  kEndLine,      // the line ends at once (result 0), with or without an error
  kRetry,        // the line ends and runs again later (result -1)
  kSyntaxError,  // the parse fails (result 1; the caller records "41000")
};

// --- literals and names (expression_actions) ----------------------------------------------
SymbolRecord* IntLiteral(int v);
SymbolRecord* RealLiteral(double v);
SymbolRecord* BoolLiteral(bool v);
SymbolRecord* StringLiteral(std::string* text);  // takes the text
SymbolRecord* ByteLiteral(unsigned char v);
// A name in the scope that holds it; a global PERS variable is first refreshed from the
// process-wide PERS table.
Identifier* Variable(Compiler& c, std::string* name);
// "INTNO" of the global scope, created (intnum) when missing.
Identifier* IntnoVariable(Compiler& c);
// The member name in upper case (takes and frees the scanner's text).
std::string* UpperCaseName(std::string* name);
// `operand [ index ]`: the index converted to int ("41062" when it cannot be).
Flow ElementAccess(Compiler& c, PostfixExpression* operand, AssignmentExpression* index, PostfixExpression*& out);
// `target op value`; ends the line with a retry while a function of the value waits.
Flow Assignment(Compiler& c, UnaryExpression* target, int code, AssignmentExpression* value,
                AssignmentExpression*& out);
// After ++, -- and assignment: a global PERS variable hands its new value to the
// process-wide PERS table.
void PersWriteBack(Compiler& c, const SymbolRecord* value);
// The value of an expression converted to `type` (int or double); "41047" with `name`
// when it cannot be.
bool NumberArgument(Compiler& c, AssignmentExpression* arg, int type, const std::string& name, double& out);

// --- declarations (declaration_actions) -----------------------------------------------------
// scope and storage 0 mean "not written".
Flow MakeDeclarator(Compiler& c, int scope, int storage, int type, Identifier* variable, Declarator*& out);
Flow DeclaratorDimension(Compiler& c, Declarator*& declarator, AssignmentExpression* size);
Flow Declaration(Compiler& c, Declarator* declarator, SymbolRecord* initial);
SymbolRecord* ExpressionInitializer(AssignmentExpression* value);
InitializerList* StartInitializerList(Compiler& c, SymbolRecord* first);
Flow AddInitializer(Compiler& c, InitializerList* list, SymbolRecord* member);
Flow ComposeInitializer(Compiler& c, InitializerList* list, SymbolRecord*& out);
// Declaration checks and entry of the new variable; false after reporting.
bool ProcessDeclarator(Compiler& c, Declarator* declarator, int type, int scope, int storage);

// --- control flow, routines (flow_actions) ------------------------------------------------
Flow IfLine(Compiler& c, AssignmentExpression* condition);
Flow ElseLine(Compiler& c);
Flow EndIfLine(Compiler& c);
Flow WhileLine(Compiler& c, AssignmentExpression* condition);
Flow EndWhileLine(Compiler& c);
Flow BreakLine(Compiler& c);
Flow ContinueLine(Compiler& c);
Flow ForLine(Compiler& c);
Flow Goto(Compiler& c, std::string* label);
Flow RoutineCall(Compiler& c, std::string* name);
Flow RoutineReturn(Compiler& c);

// --- structured literals (literal_actions) ----------------------------------------------
Flow PositionGroup(Compiler& c, AssignmentExpression* x, AssignmentExpression* y, AssignmentExpression* z,
                   CmpPosData*& out);
// Adds a quaternion group (and its Euler angles) to `group` (null: a new group).
Flow QuaternionGroup(Compiler& c, CmpPosData* group, AssignmentExpression* q1, AssignmentExpression* q2,
                     AssignmentExpression* q3, AssignmentExpression* q4, CmpPosData*& out);
CmpWobjFrameData* WobjFrame(CmpPosData* group);
Flow WobjBench(Compiler& c, CmpWobjFrameData* frame, AssignmentExpression* bench);
Flow ExternalAxesGroup(Compiler& c, std::initializer_list<AssignmentExpression*> values, CmpExPosData*& out);
Flow JointValues(Compiler& c, std::initializer_list<AssignmentExpression*> values, CmpMovData*& out);
Flow ConfGroup(Compiler& c, std::initializer_list<AssignmentExpression*> values, CmpConfData*& out);
Flow SpeedValues(Compiler& c, std::initializer_list<AssignmentExpression*> values, CmpVelocityData*& out);
Flow ZoneValues(Compiler& c, AssignmentExpression* jdis, AssignmentExpression* pdis, CmpSlipData*& out);
Rob_Pos_Struct* RobTarget(Compiler& c, CmpPosData* group);
void RobTargetExternalAxes(Rob_Pos_Struct* target, CmpExPosData* axes);
void RobTargetConf(Rob_Pos_Struct* target, CmpConfData* conf);
Joint_Pos_Struct* JointTarget(CmpMovData* joints, CmpExPosData* axes);
void JointTargetExternalAxes(Joint_Pos_Struct* target, CmpExPosData* axes);
SymbolRecord* SpeedLiteral(CmpVelocityData* speed);
SymbolRecord* ZoneLiteral(CmpSlipData* zone);
SymbolRecord* WobjLiteral(Compiler& c, CmpWobjFrameData* frame);
SymbolRecord* ToolLiteral(Compiler& c, CmpPosData* group);
Flow LoadLiteral(Compiler& c, AssignmentExpression* mass, CmpPosData* group, AssignmentExpression* ix,
                 AssignmentExpression* iy, AssignmentExpression* iz, SymbolRecord*& out);
Flow RealsLiteral(Compiler& c, int type, std::initializer_list<AssignmentExpression*> values, SymbolRecord*& out);
SymbolRecord* PoseLiteral(CmpPosData* group);
SymbolRecord* WrapRobTarget(Rob_Pos_Struct* target);
SymbolRecord* WrapJointTarget(Joint_Pos_Struct* target);

// --- byte and string functions (builtin_actions) ----------------------------------------
// mode: 0 decimal, 1 \Hex, 2 \Okt, 3 \Bin, 4 \Char.
Flow ByteToStrFunction(Compiler& c, AssignmentExpression* value, int mode, PrimaryExpression*& out);
Flow StrToByteFunction(Compiler& c, AssignmentExpression* text, int mode, PrimaryExpression*& out);

}  // namespace parser_actions
