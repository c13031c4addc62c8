// A whole run of the program in this process, over the scripted platform
// layer: made as the program makes it, from start-up, and taken back from
// osExit by a long jump, so that a test can make many runs without a
// process for each.
#pragma once

#include <csetjmp>

#include "run_rules.h"
#include "scripted_platform.h"
#include "startup/run_program.h"

namespace scripted {

inline int runStatus;

// 64-bit Windows's longjmp unwinds the frames it leaves through their
// unwind data, and the driver's entry, which starts a chain of callers of
// its own, cannot be unwound through; the compiler's own jump restores the
// stack and the frame and nothing else, and is taken there. Everywhere
// else the library's jump is taken, which the sanitizers know of.
#if defined(_WIN64)
inline void* runEnded[5];
#define SIGN_SET_RUN_END() __builtin_setjmp(runEnded)
#define SIGN_TAKE_RUN_BACK() __builtin_longjmp(runEnded, 1)
#else
inline std::jmp_buf runEnded;
#define SIGN_SET_RUN_END() setjmp(runEnded)
#define SIGN_TAKE_RUN_BACK() std::longjmp(runEnded, 1)
#endif

[[noreturn]] inline void takeRunBack(int status) {
  runStatus = status;
  SIGN_TAKE_RUN_BACK();
}

// One run over the world as it stands: its files and scripts are set up
// after reset(). Start-up readies the streams and the run state as in a
// new process, whatever the last run left.
inline RunOutcome runInProcess() {
  setExitHook(takeRunBack);
  if (SIGN_SET_RUN_END() == 0)
    sign::runProgram();
  return {runStatus, fileIfAny("sign.out"), stdoutBytes(), stderrBytes()};
}

} // namespace scripted
