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

inline std::jmp_buf runEnded;
inline int runStatus;

[[noreturn]] inline void takeRunBack(int status) {
  runStatus = status;
  std::longjmp(runEnded, 1);
}

// One run over the world as it stands: its files and scripts are set up
// after reset(). Start-up readies the streams and the run state as in a
// new process, whatever the last run left.
inline RunOutcome runInProcess() {
  setExitHook(takeRunBack);
  if (setjmp(runEnded) == 0)
    sign::runProgram();
  return {runStatus, fileIfAny("sign.out"), stdoutBytes(), stderrBytes()};
}

} // namespace scripted
