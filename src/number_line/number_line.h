// The number line test: whether the number on the next line of the input
// is a multiple of 17.
#pragma once

namespace sign {

// Reads one line of inputStream and puts "YES" or "NO" as one line into
// answerStream; a failed check ends the run instead.
void answerNumberLine();

} // namespace sign
