// The way the number line test answers a line, in the build of it that
// the tests of both ways link (number_line_either_way): true takes the
// value from the line's remainder where no step of the reduction fails, as
// the program does; false takes the checked reduction for every line.
#pragma once

namespace sign {

extern bool mayAnswerFromRemainder;

} // namespace sign
