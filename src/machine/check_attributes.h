// How each compiler is told to keep a failed check where the failure
// message can find it: the attributes of the check routines and of the
// inlined tests that call them.
#pragma once

// The range and overflow checks are called once their test has failed,
// and end the run without returning; the I/O check makes its own test and
// returns when no number is pending. Every check is declared as returning,
// and kept out of inlining and of the compiler's analysis between
// routines, so that the address just after each call, which the failure
// message shows, still lies in the routine that made the check, and the
// record of their own call is there for the caller listing. clang has no
// noipa; there, keeping them out of inlining is what keeps that record,
// and nomerge keeps the calls of one check from being joined into one
// call, whose address would name no single test.
#if defined(__clang__)
#define CHECK_ROUTINE [[gnu::noinline, clang::nomerge]]
#else
#define CHECK_ROUTINE [[gnu::noipa]]
#endif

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
