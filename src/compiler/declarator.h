#pragma once

// What a declaration line carries while the parser executes it: the declared name and
// shape (Declarator), and the values of one brace level of an initial value
// (InitializerList), which compose into an array value.

#include <memory>
#include <string>
#include <vector>

#include "compiler/symbol_record.h"

class Compiler;

// Largest number of dimensions and elements a declaration may give an array. Larger
// shapes are refused with a language error before anything is allocated.
constexpr int kMaxArrayDimensions = 3;
constexpr int kMaxArrayElements = 1 << 20;

class Declarator {
 public:
  Declarator(Compiler* compiler, const std::string& name);
  void AddIndex(int size);

  int m_scope = kScopeLocal;        // 1 routine, 2 module, 3 task, 4 global
  int m_storage = kStorageVar;      // 12 VAR, 13 CONST, 14 PERS
  int m_type = kTypeNone;           // declared type; 5 once a dimension was added
  int m_baseType = kTypeNone;       // declared type (element type of an array)
  std::string m_name;
  int m_dimCount = 0;
  std::vector<int> m_dims;          // sizes in the order written
  Compiler* m_compiler;
};

class InitializerList {
 public:
  // The first member gives the list its type and shape; the list owns its members.
  InitializerList(Compiler* compiler, SymbolRecord* first);
  ~InitializerList();
  // Checks and appends; false (member not taken, error reported) on a rank, size or
  // type mismatch ("41003", "41010", "41011").
  bool AddMember(SymbolRecord* member);
  // A new array: the members one after another, converted to the element type. Null,
  // with "41011" reported, when the element type cannot be held in an array value or
  // the composed shape is too large.
  SymbolRecord* Compose();

  int m_type = kTypeNone;
  int m_elementType = kTypeNone;
  int m_dimCount = 0;
  std::vector<int> m_dims;
  std::vector<std::unique_ptr<SymbolRecord>> m_members;
  Compiler* m_compiler;
};
