// A whole run of the program, from start-up to the end of the run.
#pragma once

namespace sign {

// Readies the platform, the run state and the console streams, then enters
// the driver, which ends the run through endRun. main calls it, and so
// does every test that runs the program in its own process.
[[noreturn]] void runProgram();

} // namespace sign
