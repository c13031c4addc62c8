// The number line test: whether the number on the next line of the input
// is a multiple of 17.
#pragma once

namespace sign {

// Reads one line of inputStream and puts "YES" or "NO" as one line into
// answerStream; a failed check ends the run instead.
void answerNumberLine();

// Whether a line of digits that no step of the reduction fails on may be
// answered from the value the reduction ends with, found from the line's
// remainder by 51 without the steps; the program's own answer is yes.
bool mayAnswerFromRemainder();

} // namespace sign
