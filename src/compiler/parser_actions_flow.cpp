// Rule actions of the block lines (IF, ELSE, ENDIF, WHILE, ENDWHILE, BREAK, CONTINUE,
// FOR), of GOTO and of routine calls and returns.
//
// A loop condition is evaluated once per iteration, on its WHILE line: ENDWHILE and
// CONTINUE jump back to the WHILE line, which evaluates the condition afresh and decides
// whether the body runs again. A stored condition tree is never evaluated a second time.

#include <iostream>
#include <memory>

#include "compiler/compiler.h"
#include "compiler/parser_actions.h"

namespace parser_actions {

namespace {

void Report(Compiler& c, const char* code, const std::string& argument = std::string()) {
  c.ReportError(kErrorRun, code, argument);
}

std::string CurrentModulePath(Compiler& c) {
  return c.CurrentModule() ? c.CurrentModule()->FilePath() : std::string();
}

typedef boost::shared_ptr<RoutineRuntimeContent> ContentPtr;

}  // namespace

Flow IfLine(Compiler& c, AssignmentExpression* condition) {
  std::unique_ptr<AssignmentExpression> owned(condition);
  ContentPtr top = c.CurRoutineRunTimeContent();
  if (!top) {
    Report(c, "41000");
    return Flow::kEndLine;
  }
  ProcessRecordVector::RecordPtr record(
      new ProcessRecord(ProcessRecord::kIf, CurrentModulePath(c), top->Current(), owned.release()));
  if (!top->Blocks().PushMember(record)) {
    Report(c, "41000");
    return Flow::kEndLine;
  }
  if (c.m_recompiling) record->runFlag = true;
  return Flow::kContinue;
}

Flow ElseLine(Compiler& c) {
  ContentPtr top = c.CurRoutineRunTimeContent();
  ProcessRecordVector* blocks = top ? &top->Blocks() : nullptr;
  if (!blocks || !blocks->GetMember() || blocks->GetFileName() != CurrentModulePath(c) || !blocks->Else()) {
    Report(c, "41000");
    return Flow::kEndLine;
  }
  if (c.m_recompiling) blocks->GetMember()->runFlag = true;
  return Flow::kContinue;
}

Flow EndIfLine(Compiler& c) {
  ContentPtr top = c.CurRoutineRunTimeContent();
  ProcessRecordVector* blocks = top ? &top->Blocks() : nullptr;
  if (!blocks || !blocks->GetMember() || blocks->GetType() != ProcessRecord::kIf) {
    Report(c, "41064");
    return Flow::kEndLine;
  }
  if (blocks->GetFileName() != CurrentModulePath(c)) {
    Report(c, "41065");
    return Flow::kEndLine;
  }
  blocks->PopMember();
  return Flow::kContinue;
}

Flow WhileLine(Compiler& c, AssignmentExpression* condition) {
  std::unique_ptr<AssignmentExpression> owned(condition);
  ContentPtr top = c.CurRoutineRunTimeContent();
  if (!top) {
    Report(c, "41000");
    return Flow::kEndLine;
  }
  ProcessRecordVector& blocks = top->Blocks();
  const std::string file = CurrentModulePath(c);
  if (!owned) {
    if (c.GetRunFlag()) {
      std::cout << "iteration_statement -- WHILE" << std::endl;
      Report(c, "41066");
      return Flow::kEndLine;
    }
    ProcessRecordVector::RecordPtr record(new ProcessRecord(ProcessRecord::kWhile, file, top->Current(), nullptr));
    blocks.PushMember(record);
    if (c.m_recompiling) record->runFlag = true;
    return Flow::kContinue;
  }
  const unsigned line = top->Current() - 1;  // this WHILE line
  ProcessRecordVector::RecordPtr own = blocks.GetMember();
  if (own && own->type == ProcessRecord::kWhile && own->file == file && own->line == line) {
    // The loop came back to its WHILE line: the fresh condition decides the next pass.
    own->condition = std::move(owned);
    blocks.PopMember();
    if (!blocks.PushMember(own)) {
      Report(c, "41000");
      return Flow::kEndLine;
    }
  } else {
    own.reset(new ProcessRecord(ProcessRecord::kWhile, file, line, owned.release()));
    if (!blocks.PushMember(own)) {
      Report(c, "41000");
      return Flow::kEndLine;
    }
  }
  if (c.m_recompiling) own->runFlag = true;
  return Flow::kContinue;
}

Flow EndWhileLine(Compiler& c) {
  ContentPtr top = c.CurRoutineRunTimeContent();
  ProcessRecordVector* blocks = top ? &top->Blocks() : nullptr;
  if (!blocks || !blocks->GetMember() || blocks->GetType() != ProcessRecord::kWhile ||
      blocks->GetFileName() != CurrentModulePath(c)) {
    Report(c, "41067");
    return Flow::kEndLine;
  }
  if (!blocks->GetCurRunFlag()) {
    blocks->PopMember();
    return Flow::kContinue;
  }
  if (!c.m_recompiling && !top->DirectCompileLine(blocks->GetCurrentLine())) {
    Report(c, "41068");
    return Flow::kEndLine;
  }
  c.m_motionInfo.m_type = kRequestLoopJump;
  c.m_motionInfo.m_pending = 1;
  return Flow::kContinue;
}

Flow BreakLine(Compiler& c) {
  if (c.m_recompiling) return Flow::kContinue;
  ContentPtr top = c.CurRoutineRunTimeContent();
  if (top) top->Blocks().BreakAssignment();
  return Flow::kContinue;
}

Flow ContinueLine(Compiler& c) {
  if (c.m_recompiling) return Flow::kContinue;
  ContentPtr top = c.CurRoutineRunTimeContent();
  ProcessRecordVector* blocks = top ? &top->Blocks() : nullptr;
  if (!blocks || !blocks->ExistWhileExp()) {
    Report(c, "41069");
    return Flow::kEndLine;
  }
  ProcessRecordVector::RecordPtr loop = blocks->GetWhileExpression();
  while (blocks->GetMember() != loop) blocks->PopMember();
  // The WHILE line evaluates the condition again and decides the next pass.
  loop->runFlag = true;
  if (!top->DirectCompileLine(loop->line)) {
    Report(c, "41068");
    return Flow::kEndLine;
  }
  return Flow::kContinue;
}

Flow ForLine(Compiler& c) {
  // Counted loops are not executed by this interpreter: a running FOR or ENDFOR line is
  // refused instead of running the loop body once.
  if (!c.GetRunFlag()) return Flow::kContinue;
  Report(c, "41000", "FOR");
  return Flow::kEndLine;
}

Flow Goto(Compiler& c, std::string* label) {
  std::unique_ptr<std::string> owned(label);
  if (c.m_recompiling) return Flow::kEndLine;
  boost::shared_ptr<RoutineDefinitionInfo> def = c.ScopedOrderSearchRoutine(*owned);
  if (!def) {
    Report(c, "41015", *owned);
    return Flow::kEndLine;
  }
  const auto it = def->labels.find(*owned);
  const unsigned line = it == def->labels.end() ? 0 : it->second;
  ContentPtr top = c.CurRoutineRunTimeContent();
  if (!top || !top->DirectCompileLine(line + 1)) {
    Report(c, "41068", *owned);
    return Flow::kEndLine;
  }
  return Flow::kContinue;
}

Flow RoutineCall(Compiler& c, std::string* name) {
  std::unique_ptr<std::string> owned(name);
  if (c.m_recompiling) return Flow::kEndLine;
  boost::shared_ptr<RoutineDefinitionInfo> def = c.ScopedOrderSearchRoutine(*owned);
  // A goto label shares the routine tables but is no routine.
  if (!def || def->beginLine == 0) {
    Report(c, "43205");
  } else if (def->type == kRoutineTrap) {
    Report(c, "43128");
  } else if (!c.RoutineCaller(def)) {
    Report(c, "43206");
  }
  return Flow::kEndLine;
}

Flow RoutineReturn(Compiler& c) {
  if (!c.m_recompiling) c.RoutinePopUp();
  return Flow::kEndLine;
}

}  // namespace parser_actions
