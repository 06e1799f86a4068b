#pragma once

#include <glog/logging.h>

#include "database/logic/param_set.h"

namespace rc {
namespace params {

// Where a fieldbus I/O link manager (EtherNet/IP, Profinet) binds the settings that
// every link image has: enable, recv_byte_num, send_byte_num, swap_period, dev_name.
struct LinkSlots {
  int enable;
  int recv_byte_num;
  int send_byte_num;
  int swap_period;
  int dev_name;
};

// Bytes a link image may hold each way. The controller sizes its images by these counts
// when it starts (the hardware component's gateway areas, the link managers' byte and bit
// images), and the signal registry maps the ports of at most this many bytes of a link
// (its occupancy bitmap of the link): a larger count would only take memory.
constexpr int32_t kMaxLinkBytes = 2048;

inline bool LinkBytesValid(int32_t bytes) { return bytes >= 0 && bytes <= kMaxLinkBytes; }

// A stored byte count; one outside 0..kMaxLinkBytes (written before it was bounded, or
// by hand) is read as 0, logged.
inline int32_t LinkBytesOf(const SymbolRecord& var) {
  const int32_t bytes = IntOf(var);
  if (LinkBytesValid(bytes)) return bytes;
  LOG(ERROR) << "variable [" << var.GetName() << "] holds " << bytes << " bytes, 0 to " << kMaxLinkBytes
             << " expected: read as 0";
  return 0;
}

// Fills the shared settings of a link image from its bound variables.
template <typename Para>
void ReadLinkSettings(const VarPtr* vars, const LinkSlots& slots, Para& params) {
  params.enable = BoolOf(*vars[slots.enable]) ? 1 : 0;
  params.recv_byte_num = LinkBytesOf(*vars[slots.recv_byte_num]);
  params.send_byte_num = LinkBytesOf(*vars[slots.send_byte_num]);
  params.swap_period = DoubleOf(*vars[slots.swap_period]);
  CopyText(params.dev_name, sizeof(params.dev_name), StringOf(*vars[slots.dev_name]));
}

// What every link's update takes from the client's image: the enabled flag and the byte
// counts (the period and device name stay), written into a change of the variables.
// False, with nothing edited, for a byte count outside 0..kMaxLinkBytes.
template <typename Para>
bool EditLinkUpdate(VariableChange& change, const VarPtr* vars, const LinkSlots& slots, const Para& in) {
  if (!LinkBytesValid(in.recv_byte_num) || !LinkBytesValid(in.send_byte_num)) {
    LOG(ERROR) << "link image of " << in.recv_byte_num << " bytes in, " << in.send_byte_num << " out refused: 0 to "
               << kMaxLinkBytes << " each way";
    return false;
  }
  SetBool(change.Edit(*vars[slots.enable]), in.enable != 0);
  SetInt(change.Edit(*vars[slots.recv_byte_num]), in.recv_byte_num);
  SetInt(change.Edit(*vars[slots.send_byte_num]), in.send_byte_num);
  return true;
}

// The same into the held image, once the change is saved.
template <typename Para>
void TakeLinkUpdate(const Para& in, Para& params) {
  params.enable = in.enable != 0 ? 1 : 0;
  params.recv_byte_num = in.recv_byte_num;
  params.send_byte_num = in.send_byte_num;
}

}  // namespace params
}  // namespace rc
