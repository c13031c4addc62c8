// The program: its driver, the number line test and the checks that end a
// run which has gone wrong.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "textio/textio.h"

namespace sign {

[[noreturn]] void main();
void RUN();

// Whether RUN may answer a line that its reduction cannot fail on from the
// line's remainder by 17 instead; the program's own answer is yes.
bool mayAnswerFromRemainder();

// The checks end the run and never return. They are declared as returning,
// and kept out of inlining and of the compiler's analysis between
// routines, so that the address just after each call, which the failure
// message shows, still lies in the routine that made the check, and the
// record of their own call is there for the caller listing. clang has no
// noipa; there, keeping them out of inlining is what keeps that record.
#if defined(__clang__)
#define CHECK_ROUTINE [[gnu::noinline]]
#else
#define CHECK_ROUTINE [[gnu::noipa]]
#endif
CHECK_ROUTINE void rangeError();
CHECK_ROUTINE void overflowError();
// Returns at once unless the stream operation just made left an I/O error.
// An inlined test would put the check's own name and line on the failure
// address, so it stays a routine of its own.
CHECK_ROUTINE void checkIo();

[[noreturn]] void failRun(uint16_t number, const void* address, const CallFrame* frame);
[[noreturn]] void endRun();

} // namespace sign
