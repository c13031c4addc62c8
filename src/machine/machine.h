// What the processor and the executable's format decide for the failure
// message and the process's start: the record each active call leaves on
// the stack, the address of a code location as the linker laid it out,
// the program's own relocations, and entering a routine that has no
// caller. The folder holds what differs between processors (one file
// each, picked by processor.h, and byte_order.h), between executable
// formats (elf.cpp, pe.cpp) and between compilers (check_attributes.h),
// and the program's own process entry and memory routines. What both
// compilers spell alike, such as the attributes that keep a routine apart
// or inline it, is written where it is used.
#pragma once

#include <cstdint>

#include "machine/processor.h"

namespace sign {

// An active call, named by its frame address; the processor's FrameRecord
// for it lies frameRecordOffset bytes away.
[[gnu::always_inline, gnu::artificial]] inline const FrameRecord& recordOf(const CallFrame* frame) {
  return *reinterpret_cast<const FrameRecord*>(reinterpret_cast<const uint8_t*>(frame) +
                                               frameRecordOffset);
}

// Where an active call goes back to: the address just after its call, in
// its caller, and the caller's own active call; both null where the walk
// along the callers cannot go on from it.
struct CallReturn {
  const void* returnAddress;
  const CallFrame* caller;
};

// The return of the active call of a routine, named by its frame and by an
// address in the routine's code: the routine itself, or the address it
// goes on at after a call it makes. 64-bit Windows has no frame-pointer
// chain and reads the routine's unwind data (pe_unwind.cpp); everywhere
// else the frame's own record holds both, and the address is not needed.
#if defined(_WIN64)
CallReturn returnOf(const CallFrame* frame, const void* codeAddress);
#else
[[gnu::always_inline, gnu::artificial]] inline CallReturn returnOf(const CallFrame* frame,
                                                                   const void* /*codeAddress*/) {
  const FrameRecord& record = recordOf(frame);
  return {record.returnAddress, record.caller};
}
#endif

// The frame of the routine this is inlined into.
[[gnu::always_inline, gnu::artificial]] inline const CallFrame* currentFrame() {
  const void* frameAddress = __builtin_frame_address(0);
  if constexpr (callFrameInBackChain)
    return *static_cast<const CallFrame* const*>(frameAddress);
  return static_cast<const CallFrame*>(frameAddress);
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

// The start-up routine that the entry calls and that never returns: on
// Linux the program's own process entry (process_entry.cpp) takes the
// stack as the kernel leaves it and calls it; on Windows the loader enters
// it itself.
extern "C" [[noreturn]] void startProcess();
