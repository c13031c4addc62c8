// A whole run of the program, from start-up to the end of the run.
#pragma once

namespace sign {

// Takes the stack the run needs, readies the platform, the run state and
// the console streams, then enters the driver, which ends the run through
// endRun. The program's start-up calls it, and so does every test that
// runs the program in the test's own process.
[[noreturn]] void runProgram();

} // namespace sign
