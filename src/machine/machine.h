// What the processor and the executable's layout decide for the failure
// message and the process's start: the record each active call leaves on
// the stack, the address of a code location as the linker laid it out,
// the program's own relocations, and entering a routine that has no
// caller. With check_attributes.h (the checks' attributes, which differ
// between the compilers), byte_order.h (the byte order), system_call.h
// (the system-call instruction) and the process entry and memory routines
// of the program that is its own runtime, this folder holds what differs
// from processor to processor, from one executable format to the other and
// from compiler to compiler. What both compilers spell alike, such as the
// attributes that keep a routine apart, inline it or make its definition
// weak, is written where it is used.
#pragma once

#include <cstdint>

namespace sign {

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

// Applies the relocations of a program that was loaded away from where the
// linker placed it and has no loader to do it: before anything reads a
// pointer that the linker could not set.
void relocateProgram();

// Calls the routine with a null frame pointer, so that a walk along the
// callers ends with the address just after this call.
[[noreturn]] void enterWithoutCaller(void (*routine)());

} // namespace sign

// The program's own process entry (process_entry.cpp) takes the stack as
// the system leaves it and calls this routine of the start-up, which never
// returns.
extern "C" [[noreturn]] void startProcess();
