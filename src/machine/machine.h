// What the processor and the executable's layout decide for the failure
// message: the record each active call leaves on the stack, the address of
// a code location as the linker laid it out, and entering a routine that
// has no caller. This folder is the one place that knows the processor,
// the compiler and the file format: the checks' attributes are in
// check_attributes.h, the byte order in byte_order.h.
#pragma once

#include <cstdint>

// One active call as the frame-pointer chain records it.
struct CallFrame {
  const CallFrame* caller;
  const void* returnAddress;
};

// The record of the routine this is inlined into.
[[gnu::always_inline, gnu::artificial]] inline const CallFrame* currentFrame() {
  return static_cast<const CallFrame*>(__builtin_frame_address(0));
}

// A code address less the load bias, as the linker placed it, so that
// addr2line on the executable names its routine and line wherever the
// program was loaded.
uint32_t linkTimeAddress(const void* address);

// Calls the routine with a null frame pointer, so that a walk along the
// callers ends with the address just after this call.
[[noreturn]] void enterWithoutCaller(void (*routine)());
