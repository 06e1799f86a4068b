#pragma once

// Open IF and WHILE blocks of one routine call. Each block keyword is a line of its own,
// so the blocks of a routine form a stack of records with a run flag each; while the
// innermost flag is false the scanner hands only the block keywords to the parser and
// the lines in between are passed over. A loop repeats by moving the routine's line
// pointer back to its WHILE line. Used by the task's program execution thread only.

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

class AssignmentExpression;

struct ProcessRecord {
  enum Kind : unsigned { kIf = 1, kWhile = 2 };

  ProcessRecord(unsigned kind, const std::string& file, unsigned line, AssignmentExpression* condition);
  ~ProcessRecord();

  unsigned type;
  std::string file;     // module file path where the block was opened
  unsigned line;        // WHILE with a condition: its own line (the jump target)
  std::unique_ptr<AssignmentExpression> condition;  // none for a bare keyword
  bool runFlag = false;
  bool alreadyElse = false;
};

class ProcessRecordVector {
 public:
  typedef boost::shared_ptr<ProcessRecord> RecordPtr;

  // Appends the record and sets its run flag: its condition converted to bool and-ed
  // with the enclosing flag, or the enclosing flag without a condition. A condition that
  // cannot be converted removes the record again: false.
  bool PushMember(const RecordPtr& record);
  bool PopMember();
  RecordPtr GetMember() const;
  bool GetCurRunFlag() const;
  unsigned GetCurrentLine() const;
  unsigned GetType() const;
  std::string GetFileName() const;
  // Switches the innermost IF to its ELSE part; false when it is not an IF or already there.
  bool Else();
  // Evaluates the innermost condition again and sets the flag from it. False, flag
  // unchanged, when the result cannot be converted; a condition whose re-evaluation
  // failed is dropped from the record so that it is never evaluated again.
  bool Top_Update();
  // Clears the flags from the innermost block down to the innermost WHILE.
  bool BreakAssignment();
  bool ExistWhileExp() const;
  // The innermost WHILE; remembers how many records lie from it to the top.
  RecordPtr GetWhileExpression();
  // Clears the flags of the records counted by the last GetWhileExpression.
  bool SetFlagFalse();
  void Clear();
  std::size_t Size() const { return m_records.size(); }

 private:
  bool EnclosingFlag() const;

  std::vector<RecordPtr> m_records;
  unsigned m_layer = 0;
};

// Re-evaluates a stored condition and converts it to bool. False when the tree fails
// (its nodes then hold no value) or the value is not convertible.
bool EvaluateCondition(AssignmentExpression& condition, bool reset, bool& out);
