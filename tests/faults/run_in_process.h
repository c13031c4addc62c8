// A whole run of the program in this process, over the scripted platform
// layer: entered as start-up enters the driver, and taken back from osExit
// by a long jump, so that a test can make many runs without a process for
// each.
#pragma once

#include <csetjmp>

#include "driver/driver.h"
#include "driver/failure_exit.h"
#include "machine/machine.h"
#include "run_rules.h"
#include "scripted_platform.h"
#include "textio/textio.h"

namespace scripted {

inline std::jmp_buf runEnded;
inline int runStatus;

[[noreturn]] inline void takeRunBack(int status) {
  runStatus = status;
  std::longjmp(runEnded, 1);
}

// One run over the world as it stands: its files and scripts are set up
// after reset(). The streams and the run state start as in a new process,
// whatever the last run left.
inline RunOutcome runInProcess() {
  setExitHook(takeRunBack);
  sign::resetRunState();
  bindConsoleStreams();
  if (setjmp(runEnded) == 0)
    enterWithoutCaller(sign::answerThreeLines);
  return {runStatus, fileIfAny("sign.out"), stdoutBytes(), stderrBytes()};
}

} // namespace scripted
