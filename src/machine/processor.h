// The processor the program is built for. Each processor has a file of its
// own beside this one, which gives, in the same names:
// - FrameRecord, the record each active call leaves for the frame-pointer
//   chain, whose fields caller and returnAddress hold its caller's frame
//   address and the address it returns to, and frameRecordOffset, where
//   it lies from the frame address (__builtin_frame_address) of its call;
// - callFrameInBackChain, whether a call is named by the word at its frame
//   address, the back chain, rather than by the frame address itself;
// - relativeRelocation, the relocation kind a position-independent program
//   applies to itself, and relocationsCarryAddend, whether its records hold
//   the addend or the place does;
// - systemCall(number, up to four arguments), the Linux system-call
//   instruction with its registers, which returns the kernel's result, or
//   the kernel's error code negated when the call fails, whatever way the
//   processor's kernel tells a failure: the platform layer relies on it;
// - callWithNoCaller, the call sequence that enters a routine with nothing
//   on the chain above it;
// - PROCESS_ENTRY_ASSEMBLY, the Linux process entry, which takes the stack
//   as the kernel leaves it, with any routine the compiler's support
//   library calls that must not come from there.
// Adding a processor is a file of these, its #elif below, its row of
// processors.table at the top of the sources (tools/presets then writes
// its presets) and its section of the documents; nothing else names it.
#pragma once

#include <cstdint>

namespace sign {

struct CallFrame;

// The frame record of most processors: the caller's frame pointer, with
// the return address right after it. A processor whose calls leave this
// record names it as its FrameRecord; one whose record differs gives its
// own.
struct CallerThenReturnAddress {
  const CallFrame* caller;
  const void* returnAddress;
};

} // namespace sign

#if defined(__x86_64__)
#include "machine/x86_64.h"
#elif defined(__aarch64__)
#include "machine/aarch64.h"
#elif defined(__arm__)
#include "machine/arm.h"
#elif defined(__riscv) && __riscv_xlen == 64
#include "machine/riscv64.h"
#elif defined(__i386__)
#include "machine/i386.h"
#elif defined(__s390x__)
#include "machine/s390x.h"
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include "machine/ppc64le.h"
#else
#error "no file of src/machine/ describes this processor: add one, as processor.h says"
#endif
