// The driver: answers the three numbers of "sign.in" in "sign.out".
#pragma once

namespace sign {

// Opens both files, answers three lines, closes the files and ends the run
// through endRun; a failed check ends it sooner.
[[noreturn]] void answerThreeLines();

} // namespace sign
