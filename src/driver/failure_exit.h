// The checks that end a run which has gone wrong, the failure exit that
// records the failure, and the one exit sequence through which every run
// ends.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace sign {

// The checks end the run and never return. They are declared as returning,
// and kept out of inlining and of the compiler's analysis between
// routines, so that the address just after each call, which the failure
// message shows, still lies in the routine that made the check, and the
// record of their own call is there for the caller listing. clang has no
// noipa; there, keeping them out of inlining is what keeps that record, and
// nomerge keeps the calls of one check from being joined into one call,
// whose address would name no single test.
#if defined(__clang__)
#define CHECK_ROUTINE [[gnu::noinline, clang::nomerge]]
#else
#define CHECK_ROUTINE [[gnu::noipa]]
#endif
CHECK_ROUTINE void rangeError();
CHECK_ROUTINE void overflowError();
// Returns at once unless the stream operation just made left an I/O error.
// An inlined test would put the check's own name and line on the failure
// address, so it stays a routine of its own.
CHECK_ROUTINE void checkIo();

// The inlined tests that call the checks. For an address inside one of
// them, addr2line must name the routine they were inlined into. GCC gives
// them no mangled name in the debugging information when they are local to
// a file, and addr2line then takes the routine's; clang records the
// mangled name all the same, so there they get no debugging information of
// their own, and their code counts as the caller's statement.
#if defined(__clang__)
#define INLINED_TEST [[gnu::always_inline, gnu::nodebug]]
#else
#define INLINED_TEST [[gnu::always_inline, gnu::artificial]]
#endif

[[noreturn]] void failRun(uint16_t number, const void* address, const CallFrame* frame);
[[noreturn]] void endRun();

// Forgets a recorded failure, for a test harness that runs the program
// more than once in one process.
void resetRunState();

} // namespace sign
