// The failure exit that records a failed check, and the one exit sequence
// through which every run ends.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace sign {

// Start-up's state of the run: no failure recorded, exit status 0.
void startRunState();

[[noreturn]] void failRun(uint16_t number, const void* address, const CallFrame* frame);
[[noreturn]] void endRun();

} // namespace sign
