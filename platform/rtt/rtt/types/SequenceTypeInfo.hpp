/*
 * A TypeInfo that holds just its name; T merely makes each instantiation a distinct type.
 */
#pragma once

#include <string>

#include "rtt/types/TypeInfo.hpp"

namespace RTT {
namespace types {

template <class T>
class SequenceTypeInfo : public TypeInfo {
 public:
  explicit SequenceTypeInfo(const std::string& name) : TypeInfo(name) {}
};

}  // namespace types
}  // namespace RTT
