// The number line test: whether the number on the next line of the input
// is a multiple of 17.
#pragma once

namespace sign {

// Reads one line of inputStream and puts "YES" or "NO" as one line into
// answerStream; a failed check ends the run instead.
void answerNumberLine();

// Whether a line that the reduction cannot fail on may be answered from
// its remainder by 17 instead; the program's own answer is yes.
bool mayAnswerFromRemainder();

} // namespace sign
