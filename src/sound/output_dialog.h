#pragma once
// The Output window (Setup menu "Output", Alt-O): the device list with the
// present devices marked, the ports, the Sound Blaster's port, IRQ and DMA,
// the two mixing speeds, quality and surround. Every field acts when it is
// left; a device, quality or surround change reaches the driver at once, a
// new mixing speed when the window closes. There is no cancel.
#include <cstdint>

namespace kv {

void output_dialog();

// A port field's text: "LPT1".."LPT4" (any case) is that port's BIOS
// address, anything else a number as every dialog field reads it.
uint16_t port_from_text(const char* text);

}  // namespace kv
