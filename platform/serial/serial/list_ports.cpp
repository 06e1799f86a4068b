// The machine's serial ports as libserialport enumerates them.
#include <libserialport.h>

#include <cstdio>

#include "serial/serial.h"

namespace serial {

namespace {

// libserialport returns null for a text it does not have, and a std::string must not be built from
// null.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

std::string HardwareId(sp_port* port) {
  if (sp_get_port_transport(port) != SP_TRANSPORT_USB) return "n/a";
  int vid = 0, pid = 0;
  if (sp_get_port_usb_vid_pid(port, &vid, &pid) != SP_OK) return "n/a";
  char id[32];
  // Each id is padded to four hex digits, so 0x12 prints as 0012; the masks keep it to four, so
  // the text fits the buffer.
  std::snprintf(id, sizeof(id), "USB VID:PID=%04x:%04x", vid & 0xFFFF, pid & 0xFFFF);
  const std::string serial_number = Text(sp_get_port_usb_serial(port));
  return serial_number.empty() ? std::string(id) : std::string(id) + " SNR=" + serial_number;
}

}  // namespace

std::vector<PortInfo> list_ports() {
  std::vector<PortInfo> ports;
  sp_port** list = nullptr;
  // A failed enumeration looks the same to the caller as a machine without ports.
  if (sp_list_ports(&list) != SP_OK) return ports;
  for (sp_port** p = list; *p != nullptr; ++p) {
    const std::string name = Text(sp_get_port_name(*p));
    std::string description = Text(sp_get_port_description(*p));
    if (description.empty()) description = "n/a";
    ports.push_back({name, description, HardwareId(*p)});
  }
  // Frees the ports and the texts they own, so this must follow the copying into strings above.
  sp_free_port_list(list);
  return ports;
}

}  // namespace serial
