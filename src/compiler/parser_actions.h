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

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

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
// After ++, -- and assignment: what was written into a global PERS variable (the
// variable, an element or a member) is handed to the process-wide PERS table.
void PersWriteBack(Compiler& c, const SymbolRecord* value);
// The value of an expression converted to `type` (int or double); "41047" with `name`
// when it cannot be.
bool NumberArgument(Compiler& c, AssignmentExpression* arg, int type, const std::string& name, double& out);

// The arguments of a call when their number is one of `counts` (taken over, the list
// deleted); otherwise the list is deleted and the parse fails as a syntax error.
Flow TakeArguments(ArgumentExpressionList* list, std::initializer_list<std::size_t> counts,
                   std::vector<AssignmentExpression*>& out);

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

// --- byte and string functions (builtin) ------------------------------------------------
// mode: 0 decimal, 1 \Hex, 2 \Okt, 3 \Bin, 4 \Char.
Flow ByteToStrFunction(Compiler& c, AssignmentExpression* value, int mode, PrimaryExpression*& out);
Flow StrToByteFunction(Compiler& c, AssignmentExpression* text, int mode, PrimaryExpression*& out);
Flow BoolToByteFunction(Compiler& c, AssignmentExpression* bools, PrimaryExpression*& out);
Flow IntToByteFunction(Compiler& c, AssignmentExpression* value, PrimaryExpression*& out);
Flow DoubleToByteFunction(Compiler& c, AssignmentExpression* value, PrimaryExpression*& out);
Flow StrFindFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* pos, AssignmentExpression* set,
                     bool notInSet, PrimaryExpression*& out);
Flow StrLenFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out);
Flow StrMapFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* from, AssignmentExpression* to,
                    PrimaryExpression*& out);
Flow StrMatchFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* pos,
                      AssignmentExpression* pattern, PrimaryExpression*& out);
Flow StrMembFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* pos, AssignmentExpression* set,
                     PrimaryExpression*& out);
enum class StringPairOp { kEqual = 0, kCombine = 1, kOrder = 2 };
Flow StrPairFunction(Compiler& c, StringPairOp op, AssignmentExpression* first, AssignmentExpression* second,
                     PrimaryExpression*& out);
Flow StrPartFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* pos, AssignmentExpression* len,
                     PrimaryExpression*& out);

// --- number and text conversions (convert) ------------------------------------------------
Flow DoubleToStrFunction(Compiler& c, AssignmentExpression* value, AssignmentExpression* decimals,
                         PrimaryExpression*& out);
Flow StrToDoubleFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out);
// separators null: split at blanks.
Flow StrSplitFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* separators,
                      PrimaryExpression*& out);
Flow FormulaToStrFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out);
Flow ClearSpaceFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out);
Flow IntToStrFunction(Compiler& c, AssignmentExpression* value, PrimaryExpression*& out);
Flow DecToHexFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out);
Flow HexToDecFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out);

// --- bits (bits) --------------------------------------------------------------------------
enum class BitOp { kAnd = 0, kOr = 1, kXor = 2, kNeg = 3, kLsh = 4, kRsh = 5, kCheck = 6 };
// second null for BitNeg.
Flow BitFunction(Compiler& c, BitOp op, AssignmentExpression* first, AssignmentExpression* second,
                 PrimaryExpression*& out);
Flow BitStatement(Compiler& c, bool set, AssignmentExpression* value, AssignmentExpression* bit);

// --- memory bits, box areas, pallets, XY limits (memory) -------------------------------------
Flow MemBitStatement(Compiler& c, bool on, AssignmentExpression* bit);
Flow MemOutStatement(Compiler& c, AssignmentExpression* index, AssignmentExpression* value);
Flow MemInFunction(Compiler& c, AssignmentExpression* index, PrimaryExpression*& out);
Flow MemSwFunction(Compiler& c, AssignmentExpression* bit, PrimaryExpression*& out);
// k, x1, x2, y1, y2, z1, z2.
Flow BoxStatement(Compiler& c, std::vector<AssignmentExpression*> values);
Flow BoxClrStatement(Compiler& c, AssignmentExpression* area);
// BoxDef (inside false) and InsideBox.
Flow BoxFunction(Compiler& c, bool inside, AssignmentExpression* area, PrimaryExpression*& out);
enum class PalletOp { kReset, kEnd, kMaterialReset, kMaterialEnd };
Flow PalletStatement(Compiler& c, PalletOp op, AssignmentExpression* id);
// x1, x2, y1, y2 [, z1, z2] in millimetres.
Flow XYLimStatement(Compiler& c, std::vector<AssignmentExpression*> values);
Flow XYLimClrStatement(Compiler& c);
Flow XYLimDefFunction(Compiler& c, PrimaryExpression*& out);

// --- position functions (position) ----------------------------------------------------------
Flow OffsFunction(Compiler& c, AssignmentExpression* target, AssignmentExpression* dx, AssignmentExpression* dy,
                  AssignmentExpression* dz, Rob_Pos_Struct*& out);
// target, dx, dy, dz [, rx, ry, rz].
Flow RelToolFunction(Compiler& c, std::vector<AssignmentExpression*> values, Rob_Pos_Struct*& out);
// wobj null: the unit's current work object (tool null too: its current tool).
Flow CalcRobTFunction(Compiler& c, AssignmentExpression* joints, std::string* tool, std::string* wobj,
                      Rob_Pos_Struct*& out);
Flow CRobTFunction(Compiler& c, std::string* tool, std::string* wobj, Rob_Pos_Struct*& out);
Flow CJointTFunction(Compiler& c, Joint_Pos_Struct*& out);
Flow CalcJointFunction(Compiler& c, AssignmentExpression* target, std::string* tool, std::string* wobj,
                       Joint_Pos_Struct*& out);
Flow CalcJointWithEulerFunction(Compiler& c, AssignmentExpression* target, AssignmentExpression* joints,
                                std::string* tool, std::string* wobj, PrimaryExpression*& out);
// The current position of the tool in the work object; "41015" when it cannot be read.
bool ReadCurrentPosition(Compiler& c, const std::string& tool, const std::string& wobj, Rob_Pos_Struct& out);

// --- motion statements (motion) -------------------------------------------------------------
enum class MotionKind { kMoveJ, kTriggJ, kMoveAbsJ, kMoveL, kTriggL, kMoveC, kTriggC, kMoveT };
// values: [circle or middle point,] target, [R, A,] speed, zone; trigger only for the
// trigger motions.
Flow MotionStatement(Compiler& c, MotionKind kind, std::vector<AssignmentExpression*> values, Identifier* trigger,
                     std::string* tool);
// stopMode: SearchStopMode; flank null when not written.
Flow SearchLStatement(Compiler& c, int stopMode, AssignmentExpression* signal, AssignmentExpression* flank,
                      AssignmentExpression* searchPoint, AssignmentExpression* toPoint, AssignmentExpression* speed,
                      std::string* tool);
// The work-object item; `endsLine` for every statement but MoveJ and MoveAbsJ.
Flow MotionWobjItem(Compiler& c, std::string* wobj, bool endsLine);
Flow MotionDuraItem(Compiler& c, AssignmentExpression* duration);
Flow MotionCircleAngleItem(Compiler& c, AssignmentExpression* angle);
// A statement that only leaves its request kind (path control, Home, Pause, PauseAll).
Flow RequestStatement(Compiler& c, int32_t kind);

// --- home position (home) -------------------------------------------------------------------
Flow HomeSetStatement(Compiler& c, std::vector<AssignmentExpression*> values);
Flow HomeSetExtraValue(Compiler& c, AssignmentExpression* value);
Flow HordrStatement(Compiler& c, std::vector<AssignmentExpression*> values);
Flow HomeClrStatement(Compiler& c);
// HomeSet() (order false) and Hordr().
Flow HomeTextFunction(Compiler& c, bool order, PrimaryExpression*& out);
// HomeSetAt(n) (order false) and HordrAt(n).
Flow HomeAtFunction(Compiler& c, bool order, AssignmentExpression* index, PrimaryExpression*& out);
Flow HomeDefFunction(Compiler& c, PrimaryExpression*& out);

// --- outputs, trigger I/O, motion settings, speed-following outputs (io) --------------------
Flow SetDOStatement(Compiler& c, Identifier* signal, AssignmentExpression* value);
Flow SetAllDOStatement(Compiler& c, AssignmentExpression* value);
Flow SetGOStatement(Compiler& c, Identifier* signal, AssignmentExpression* value);
// length null: the default pulse.
Flow PulseDOStatement(Compiler& c, bool high, AssignmentExpression* length, AssignmentExpression* signal);
Flow SetAOStatement(Compiler& c, AssignmentExpression* signal, AssignmentExpression* value);
// (time, end): (0, 1) plain, (0, 0) \Start, (1, 1) \Time.
Flow TriggIOStatement(Compiler& c, Identifier* trigger, AssignmentExpression* distance, int time, int end,
                      Identifier* signal, AssignmentExpression* value);
// level null: MotionSup Off.
Flow MotionSupStatement(Compiler& c, AssignmentExpression* level);
Flow ConfLStatement(Compiler& c, bool on);
Flow AccSetStatement(Compiler& c, AssignmentExpression* acceleration, AssignmentExpression* ramp);
// signal, five parameters.
Flow StartSyncSewingStatement(Compiler& c, std::vector<AssignmentExpression*> values);
// signal, four parameters.
Flow OpenRefAOStatement(Compiler& c, std::vector<AssignmentExpression*> values);
// StopSyncSewing and CloseRefAO.
Flow StopFollowStatement(Compiler& c, AssignmentExpression* signal);

// The statement bodies that several grammar forms share; each reports its own errors.
// A program's write of an output waits for the one before it to be on the bus: kRetry.
Flow PulseDODispose(Compiler* c, bool high, SymbolRecord* length, SymbolRecord* signal);
Flow SetAODispose(Compiler* c, SymbolRecord* signal, SymbolRecord* value);
bool TriggIODispose(Compiler* c, SymbolRecord* trigger, SymbolRecord* distance, SymbolRecord* signal,
                    SymbolRecord* value, int time, int end);
bool StartSyncSewingDispose(Compiler* c, SymbolRecord* signal, SymbolRecord* p1, SymbolRecord* p2, SymbolRecord* p3,
                            SymbolRecord* p4, SymbolRecord* p5);
bool AoRefDispose(Compiler* c, SymbolRecord* signal, SymbolRecord* q1, SymbolRecord* q2, SymbolRecord* q3,
                  SymbolRecord* q4);

// --- waits, clocks, stops, conveyors (wait) -------------------------------------------------
Flow WaitStatement(Compiler& c, AssignmentExpression* time);
Flow WaitUntilStatement(Compiler& c, AssignmentExpression* condition);
// One "signal : value" pair of WaitDI; `matched` is cleared when the signal differs.
Flow WaitDIPair(Compiler& c, AssignmentExpression* signal, AssignmentExpression* value, bool& matched);
// After the last pair: the line runs again until every pair matched.
Flow WaitDIDone(Compiler& c, bool matched);
enum class ClockOp { kReset, kStart, kStop };
Flow ClockStatement(Compiler& c, ClockOp op, AssignmentExpression* clock);
Flow ExitStatement(Compiler& c);
// ActUnit (activate) and DeactUnit.
Flow UnitStatement(Compiler& c, bool activate, AssignmentExpression* conveyor);
Flow WaitWobjStatement(Compiler& c, AssignmentExpression* wobj);
Flow DropWobjStatement(Compiler& c, AssignmentExpression* wobj);
// WobjIdentifier (angle false) and WobjAngle.
Flow WobjObjectFunction(Compiler& c, bool angle, AssignmentExpression* wobj, PrimaryExpression*& out);

// --- interrupts, task synchronisation, connection service (interrupt) -------------------------
enum InterruptMode : int { kInterruptPlain = 0, kInterruptSingle = 1, kInterruptSingleSafe = 2 };
Flow InterruptDeclaration(Compiler& c, AssignmentExpression* number, AssignmentExpression* condition,
                          std::string* trap);
Flow ConnectStatement(Compiler& c, Identifier* variable, std::string* trap);
Flow InterruptsEnable(Compiler& c, bool enable);
Flow ISignalDIStatement(Compiler& c, int mode, Identifier* signal, AssignmentExpression* trigger,
                        Identifier* interrupt);
Flow WaitSyncTaskStatement(Compiler& c, Identifier* syncPoint, Identifier* tasks);
Flow WaitSyncTaskTimeout(Compiler& c, AssignmentExpression* timeout);
// parameter null: 0.
Flow ConnectionStartStatement(Compiler& c, AssignmentExpression* parameter);

// --- orientation, poses and motion values (values) ---------------------------------------------
// Seq, A1..A3, Q1..Q4.
Flow EulerToQuaternionFunction(Compiler& c, std::vector<AssignmentExpression*> values, PrimaryExpression*& out);
// Seq, Q1..Q4, A1..A3.
Flow QuaternionToEulerFunction(Compiler& c, std::vector<AssignmentExpression*> values, PrimaryExpression*& out);
// PoseMult (second given) and PoseInv.
Flow PoseFunction(Compiler& c, AssignmentExpression* first, AssignmentExpression* second, PrimaryExpression*& out);
enum class ArrayValueKind { kRobTarget = 0, kJointTarget = 1, kSpeed = 2, kZone = 3 };
// start and end null: the one-argument form.
Flow DoubleToValuesFunction(Compiler& c, ArrayValueKind kind, AssignmentExpression* array,
                            AssignmentExpression* start, AssignmentExpression* end, PrimaryExpression*& out);
// T, X, Y, Z, then A, B, C (7 values) or Q1..Q4 (8 values).
Flow UpdateRobTargetFunction(Compiler& c, std::vector<AssignmentExpression*> values, PrimaryExpression*& out);
Flow UpdateJntTargetFunction(Compiler& c, std::vector<AssignmentExpression*> values, PrimaryExpression*& out);
// Get (value null) or Set the first external axis of a joint target (joint) or robot target.
Flow ExternalAxisFunction(Compiler& c, bool joint, AssignmentExpression* target, AssignmentExpression* value,
                          PrimaryExpression*& out);
// Ends the line without a value on success as on failure.
Flow UpdateToolMsgFunction(Compiler& c, AssignmentExpression* destination, AssignmentExpression* source);


// --- force control (force) ------------------------------------------------------------------
// tool, wobj, frame type.
Flow FcActStatement(Compiler& c, std::vector<AssignmentExpression*> values);
Flow FcDeactStatement(Compiler& c);
Flow FcSetCalibTypeStatement(Compiler& c, AssignmentExpression* type);
Flow FcCalibStatement(Compiler& c, AssignmentExpression* load);
Flow FcResetBiasStatement(Compiler& c);
// kp, ki, kd, selection (fccartnum each).
Flow FcSetSdParaStatement(Compiler& c, std::vector<AssignmentExpression*> values);
// type null: identification type 2.
Flow FcLoadIdFunction(Compiler& c, AssignmentExpression* type, PrimaryExpression*& out);
enum class FcBoxKind { kForce, kTorque, kTcpSpeed, kReoriSpeed };
enum class FcVolumeKind { kBox = 0, kSphere = 1, kCylinder = 2 };
// Supervision (condition false): six limits; end condition: six limits, inside, time-out.
Flow FcBoxStatement(Compiler& c, bool condition, FcBoxKind kind, std::vector<AssignmentExpression*> values);
// pose, volume [, inside, time-out].
Flow FcVolumeStatement(Compiler& c, bool condition, FcVolumeKind kind, std::vector<AssignmentExpression*> values);
// pose, angle1, angle2 [, inside, time-out].
Flow FcOrientStatement(Compiler& c, bool condition, std::vector<AssignmentExpression*> values);
Flow FcCondWaitWhileStatement(Compiler& c);
enum class FcRefKind { kLine, kRot, kSpiral, kCircle };
Flow FcRefMoveStatement(Compiler& c, FcRefKind kind, std::vector<AssignmentExpression*> values);
// x, y, z, amplitude, period.
Flow FcRefForceStatement(Compiler& c, bool torque, std::vector<AssignmentExpression*> values);
// FcSetRefMoveRamp (movement) and FcSetRefFtRamp.
Flow FcRampStatement(Compiler& c, bool movement, AssignmentExpression* factor);
Flow FcRefStartStopStatement(Compiler& c, bool start);


// --- serial lines (serial) --------------------------------------------------------------------
// The port name is taken (a bare identifier: the name of the stored settings).
Flow SerialOpenStatement(Compiler& c, std::string* name);
Flow SerialCloseStatement(Compiler& c, std::string* name);
// ClearSerialBuff (clear) and GetSerialBuffSize.
Flow SerialBufferFunction(Compiler& c, bool clear, std::string* name, PrimaryExpression*& out);
Flow SerialSendStringFunction(Compiler& c, AssignmentExpression* text, std::string* name, PrimaryExpression*& out);
Flow SerialSendByteFunction(Compiler& c, AssignmentExpression* data, std::string* name, PrimaryExpression*& out);
enum class SerialReadKind { kString, kBit, kByte, kLine };
// Arguments not written are null: count, timeout (60 s), status; end only for kLine.
Flow SerialReadFunction(Compiler& c, SerialReadKind kind, AssignmentExpression* count, AssignmentExpression* timeout,
                        AssignmentExpression* end, std::string* name, AssignmentExpression* status,
                        PrimaryExpression*& out);

// --- user sockets (socket) --------------------------------------------------------------------
// The socket name is taken (a bare identifier). `function`: the built-in function's form,
// which yields a status where the statement reports.
// values: (ip, port), (ip, port, kind, suffix) or (port, kind, suffix).
Flow SocketCreate(Compiler& c, bool function, std::vector<AssignmentExpression*> values, std::string* name,
                  PrimaryExpression*& out);
Flow SocketCloseStatement(Compiler& c, std::string* name);
enum class SocketSendKind { kByte = 0, kInt = 1, kString = 2, kStringLine = 3 };
Flow SocketSend(Compiler& c, bool function, SocketSendKind kind, AssignmentExpression* data, std::string* name,
                PrimaryExpression*& out);
// ClearSocketBuff (clear) and ChkNet.
Flow SocketQueueFunction(Compiler& c, bool clear, std::string* name, PrimaryExpression*& out);
enum class SocketReadKind { kString, kInt, kDouble, kBit, kByte };
// count null for kString; timeout null: 60 s; status null: the form without status.
Flow SocketReadFunction(Compiler& c, SocketReadKind kind, AssignmentExpression* count, AssignmentExpression* timeout,
                        std::string* name, AssignmentExpression* status, PrimaryExpression*& out);

}  // namespace parser_actions
