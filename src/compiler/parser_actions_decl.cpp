// Rule actions of declarations: scope and storage checks, entry of the new variable into
// its scope's table, array dimensions and the initial value.

#include <iostream>
#include <memory>

#include "compiler/compiler.h"
#include "compiler/declarator.h"
#include "compiler/literal_ranges.h"
#include "compiler/parser_actions.h"

namespace parser_actions {

namespace {

// Carries a declaration from its name to a stored initial value. MakeDeclarator settles scope and
// storage and has ProcessDeclarator enter a plain record into the scope's table;
// DeclaratorDimension then swaps that record for an array, once per dimension, and Declaration
// checks and stores the initial value. Braced values are collected beforehand by
// StartInitializerList, AddInitializer and ComposeInitializer. When the initial value has to wait,
// the declarator is parked in m_retryDeclarator, and the rerun of the line picks it up instead of
// declaring the name twice.
void Report(Compiler& c, const char* code) { c.ReportError(kErrorRun, code, ""); }

// An unknown scope gives null, which callers must test before using the table.
SymbolTable* TableOfScope(Compiler& c, int scope) {
  switch (scope) {
    case kScopeRoutine: return c.RoutineSymbolTab();
    case kScopeLocal: return c.LocalSymbolTab();
    case kScopeTask: return c.TaskSymbolTab();
    case kScopeGlobal: return c.GlobalSymbolTab();
    default: return nullptr;
  }
}

}  // namespace

bool ProcessDeclarator(Compiler& c, Declarator* d, int type, int scope, int storage) {
  const bool var = storage == kStorageVar;
  // Some types are tied to a storage class: trigger data and clocks must be VAR, interrupt numbers
  // and sync identities must be VAR and not local, and kTypeTasks must be a global PERS.
  if (((type == kTypeTriggData || type == kTypeClock) && !var) ||
      ((type == kTypeIntNum || type == kTypeSyncIdent) && (!var || scope == kScopeLocal)) ||
      (type == kTypeTasks && !(storage == kStoragePers && scope == kScopeGlobal))) {
    Report(c, "43201");
    return false;
  }
  // Once the program is preprocessed, only routine variables can still be declared, and never as
  // PERS.
  if (c.IsPreprocessed()) {
    if (storage == kStoragePers || scope != kScopeRoutine) {
      Report(c, "43202");
      return false;
    }
  } else {
    // Module declarations: a name is declared once per scope it lives in.
    bool fresh = true;
    // Global and task names are also checked against the local names, but a local name only
    // against its own kind, so it may repeat a global or task name.
    if (scope == kScopeGlobal) fresh = c.GlobalUsedIdentifierTag(d->m_name) && c.LocalUsedIdentifierTag(d->m_name);
    else if (scope == kScopeTask) fresh = c.TaskUsedIdentifierTag(d->m_name) && c.LocalUsedIdentifierTag(d->m_name);
    else if (scope == kScopeLocal) fresh = c.LocalUsedIdentifierTag(d->m_name);
    if (!fresh) {
      Report(c, "43203");
      return false;
    }
  }
  d->m_scope = scope;
  d->m_storage = storage;
  d->m_type = type;
  // The base type keeps the element type, because DeclaratorDimension later changes m_type to
  // kTypeArray.
  d->m_baseType = type;
  SymbolRecord* r = new SymbolRecord(d->m_name, type, 0, nullptr, 0);
  r->m_storageType = storage;
  r->m_scope = scope;
  SymbolTable* table = TableOfScope(c, scope);
  if (!table) {
    // No table has taken the record here, so it must be freed by hand.
    delete r;
    Report(c, "43204");
    return false;
  }
  if (!table->AddMember(r)) {  // frees the refused record
    Report(c, "43204");
    return false;
  }
  return true;
}

Flow MakeDeclarator(Compiler& c, int scope, int storage, int type, Identifier* variable, Declarator*& out) {
  std::unique_ptr<Identifier> owned(variable);
  if (c.m_waiting && c.m_retryDeclarator) {
    // The line runs again while its initial value waits: the variable exists already.
    out = c.m_retryDeclarator.release();
    return Flow::kContinue;
  }
  // Zero means that the source named no scope: the variable then belongs to the routine once the
  // program is preprocessed, and is global before that. Storage left at zero becomes VAR in the
  // same way.
  const int s = scope != 0 ? scope : (c.IsPreprocessed() ? kScopeRoutine : kScopeGlobal);
  const int st = storage != 0 ? storage : kStorageVar;
  std::unique_ptr<Declarator> d(new Declarator(&c, owned->Name()));
  if (!ProcessDeclarator(c, d.get(), type, s, st)) return Flow::kEndLine;
  out = d.release();
  return Flow::kContinue;
}

Flow DeclaratorDimension(Compiler& c, Declarator*& declarator, AssignmentExpression* size) {
  std::unique_ptr<AssignmentExpression> ownedSize(size);
  // A declarator taken over for a rerun already has its dimensions; adding them again would turn a
  // one-dimensional array into a two-dimensional one.
  if (c.m_waiting) return Flow::kContinue;
  std::unique_ptr<SymbolRecord> n = size && size->Value() ? expr_values::ConvertedCopy(*size->Value(), kTypeInt) : nullptr;
  if (!n) {
    // Each failure deletes the declarator and clears the caller's pointer, so nobody goes on with
    // a freed object.
    delete declarator;
    declarator = nullptr;
    Report(c, "41062");
    return Flow::kEndLine;
  }
  const int dim = *static_cast<int32_t*>(n->GetValue());
  // The product is kept in a long long so that it cannot wrap before the limit is tested: 70000
  // times 70000 is 4.9 billion, too much for an int.
  long long total = dim;
  for (int s : declarator->m_dims) total *= s;
  // A dimension below 1, a fourth dimension or a too large array is never allocated.
  if (dim < 1 || declarator->m_dimCount >= kMaxArrayDimensions || total > kMaxArrayElements) {
    delete declarator;
    declarator = nullptr;
    c.ReportError(kErrorRun, "41062", "");
    return Flow::kEndLine;
  }
  declarator->m_type = kTypeArray;
  SymbolTable* table = TableOfScope(c, declarator->m_scope);
  SymbolRecord* existing = table ? table->GetMemberPtr(declarator->m_name) : nullptr;
  if (!table || !existing) {
    std::cerr << (table ? "Parse symbolrecord failed, not found symbol record with given name"
                        : "Parse symbolrecord failed, invalid scope type")
              << std::endl;
    delete declarator;
    declarator = nullptr;
    return Flow::kSyntaxError;
  }
  // The declarator gets the new size only at the end, through AddIndex, so the record is built
  // from a copy. For sizes 2 and 3 the first call makes an array {2} and the second replaces it
  // with {2, 3}.
  std::vector<int> dims = declarator->m_dims;
  dims.push_back(dim);
  SymbolRecord* replaced = new SymbolRecord(declarator->m_name, kTypeArray, static_cast<int>(dims.size()), dims.data(),
                                            declarator->m_baseType);
  // Storage and scope have to be read from the old record before DelMember removes it.
  replaced->m_storageType = existing->m_storageType;
  replaced->m_scope = existing->m_scope;
  if (!table->DelMember(declarator->m_name)) std::cout << "declarator      DelMember failed!" << std::endl;
  if (!table->AddMember(replaced)) std::cout << "declarator      AddMember failed!" << std::endl;
  declarator->AddIndex(dim);
  return Flow::kContinue;
}

Flow Declaration(Compiler& c, Declarator* declarator, SymbolRecord* initial) {
  std::unique_ptr<Declarator> d(declarator);
  std::unique_ptr<SymbolRecord> value(initial);
  if (c.m_waiting) {
    // The initial value waits for outside data: the line runs again with this declarator.
    c.m_retryDeclarator = std::move(d);
    return Flow::kRetry;
  }
  c.m_retryDeclarator.reset();
  std::unique_ptr<SymbolRecord> temp;
  // The value goes into a scratch record of the declared type first. The variable in the table
  // stays untouched until the type and the PERS range have been accepted.
  if (d->m_dimCount == 0) temp.reset(new SymbolRecord(d->m_name, d->m_type, 0, nullptr, 0));
  else temp.reset(new SymbolRecord(d->m_name, kTypeArray, d->m_dimCount, d->m_dims.data(), d->m_baseType));
  if (!value || !temp->AssignValue(*value)) {
    Report(c, temp->GetType() == kTypeArray && temp->GetMemberType() == kTypeString ? "48002" : "41060");
    return Flow::kEndLine;
  }
  SymbolTable* table = TableOfScope(c, d->m_scope);
  SymbolRecord* variable = table ? table->GetMemberPtr(d->m_name) : nullptr;
  // A PERS value is written back as its literal, which the next load checks: a value
  // that literal could not hold (a speed of 0 %, say, from a variable) is refused now.
  const char* outside =
      variable && variable->m_storageType == kStoragePers ? literal_ranges::OutOfRange(c, *temp) : nullptr;
  if (outside) {
    Report(c, outside);
    return Flow::kEndLine;
  }
  bool stored = false;
  if (variable) {
    // A CONST receives its initial value like any other variable.
    const int storage = variable->m_storageType;
    // The storage class is lifted only around SetMember and put back whether or not it succeeded;
    // otherwise a CONST would stay writable.
    variable->m_storageType = kStorageVar;
    stored = table->SetMember(temp.get()) != 0;
    variable->m_storageType = storage;
  }
  if (!stored) {
    std::cout << "set member error" << std::endl;
    Report(c, "41061");
    return Flow::kEndLine;
  }
  return Flow::kContinue;
}

SymbolRecord* ExpressionInitializer(AssignmentExpression* value) {
  std::unique_ptr<AssignmentExpression> owned(value);
  // The value is copied because the expression node is deleted on return. Null stands for "no
  // value", and the functions receiving it turn it into an error.
  return owned && owned->Value() ? new SymbolRecord(*owned->Value(), 0) : nullptr;
}

InitializerList* StartInitializerList(Compiler& c, SymbolRecord* first) {
  // Nothing is reported here: the null list makes AddInitializer or ComposeInitializer report the
  // error.
  if (!first) return nullptr;
  return new InitializerList(&c, first);
}

Flow AddInitializer(Compiler& c, InitializerList* list, SymbolRecord* member) {
  if (!list || !member) {
    delete list;
    delete member;
    Report(c, "41063");
    return Flow::kEndLine;
  }
  if (!list->AddMember(member)) {
    // The list is gone after a failure, so the caller must not use its pointer again once it gets
    // kEndLine.
    delete list;
    Report(c, "41063");
    return Flow::kEndLine;
  }
  return Flow::kContinue;
}

Flow ComposeInitializer(Compiler& c, InitializerList* list, SymbolRecord*& out) {
  // The list is consumed whether or not it can be composed; only the composed record goes on to
  // the caller.
  std::unique_ptr<InitializerList> owned(list);
  out = owned ? owned->Compose() : nullptr;
  if (!out) {
    Report(c, "41063");
    return Flow::kEndLine;
  }
  return Flow::kContinue;
}

}  // namespace parser_actions
