#pragma once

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

// Fills the shared settings of a link image from its bound variables.
template <typename Para>
void ReadLinkSettings(const VarPtr* vars, const LinkSlots& slots, Para& params) {
  params.enable = BoolOf(*vars[slots.enable]) ? 1 : 0;
  params.recv_byte_num = IntOf(*vars[slots.recv_byte_num]);
  params.send_byte_num = IntOf(*vars[slots.send_byte_num]);
  params.swap_period = DoubleOf(*vars[slots.swap_period]);
  CopyText(params.dev_name, sizeof(params.dev_name), StringOf(*vars[slots.dev_name]));
}

// What every link's update takes from the client's image: the enabled flag and the byte
// counts (the period and device name stay), written into a change of the variables.
template <typename Para>
void EditLinkUpdate(VariableChange& change, const VarPtr* vars, const LinkSlots& slots, const Para& in) {
  SetBool(change.Edit(*vars[slots.enable]), in.enable != 0);
  SetInt(change.Edit(*vars[slots.recv_byte_num]), in.recv_byte_num);
  SetInt(change.Edit(*vars[slots.send_byte_num]), in.send_byte_num);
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
