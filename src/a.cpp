// The driver, the checks with the failure exit through which every run
// ends, and RUN, which answers whether one line's number is a multiple of 17.
#include "a.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "error_number.h"
#include "textio/platform.h"

namespace sign {

using namespace std::string_view_literals;

namespace {

struct RunState {
  int exitStatus;
  uint16_t failureNumber;
  const void* failureAddress; // non-null once a failure is recorded
  const CallFrame* failureFrame;
};

RunState runState;

struct AddressLine {
  char text[11]; // two blanks, '$' and eight hexadecimal digits
  std::string_view line() const { return {text, sizeof text}; }
  std::string_view digits() const { return {text + 3, 8}; }
};

AddressLine addressLine(const void* address) {
  AddressLine result = {{' ', ' ', '$'}};
  uint32_t value = linkTimeAddress(address);
  for (int i = 10; i >= 3; --i, value >>= 4)
    result.text[i] = "0123456789ABCDEF"[value & 15];
  return result;
}

void writeCallers(const CallFrame* current) {
  const bool toConsole = isCharDevice(STDOUT.handle);
  for (int count = 0;;) {
    const void* returnAddress = current->returnAddress;
    const CallFrame* caller = current->caller;
    if (returnAddress == nullptr)
      return;
    writeString(0, STDOUT, addressLine(returnAddress).line());
    endLine(STDOUT);
    if (caller == nullptr)
      return;
    ++count;
    if ((count > 8 && toConsole) || count > 256)
      return;
    if (caller <= current)
      return;
    current = caller;
  }
}

// A failed flush or message write before must not keep this stream's bytes
// back; the exit path reports no failure of its own.
void flushIfOpen(TextStream& stream) {
  if (stream.mode != modeOutput)
    return;
  pendingIoError = 0;
  flushStream(stream);
}

void writeFailureMessage() {
  const AddressLine failure = addressLine(runState.failureAddress);
  writeString(0, STDOUT, "Runtime error ");
  writeUnsigned(0, STDOUT, runState.failureNumber);
  writeString(0, STDOUT, " at $");
  writeString(0, STDOUT, failure.digits());
  endLine(STDOUT);
  writeString(0, STDOUT, failure.line());
  endLine(STDOUT);
  writeCallers(runState.failureFrame);
  endLine(STDOUT);
}

// The arithmetic of RUN: 32-bit operations tested for overflow, a 16-bit
// test before each store and an index test before each access to X. They
// are inlined so that a failed test is reported from RUN itself. The trap
// after each failing call is never reached: it keeps the call's return
// address inside RUN and tells the compiler that the run ends there, so
// that a value once tested is known to be in range and later tests that
// can no longer fail fall away.
template <typename Overflows>
[[gnu::always_inline, gnu::artificial]] inline int32_t checked32(int32_t a, int32_t b,
                                                                 Overflows overflows) {
  int32_t result;
  if (overflows(a, b, &result)) [[unlikely]] {
    overflowError();
    __builtin_trap();
  }
  return result;
}

[[gnu::always_inline, gnu::artificial]] inline int32_t checkedAdd(int32_t a, int32_t b) {
  return checked32(
      a, b, [](int32_t x, int32_t y, int32_t* sum) { return __builtin_add_overflow(x, y, sum); });
}

[[gnu::always_inline, gnu::artificial]] inline int32_t checkedSub(int32_t a, int32_t b) {
  return checked32(a, b, [](int32_t x, int32_t y, int32_t* difference) {
    return __builtin_sub_overflow(x, y, difference);
  });
}

[[gnu::always_inline, gnu::artificial]] inline int32_t checkedMul(int32_t a, int32_t b) {
  return checked32(a, b, [](int32_t x, int32_t y, int32_t* product) {
    return __builtin_mul_overflow(x, y, product);
  });
}

[[gnu::always_inline, gnu::artificial]] inline int16_t checked16(int32_t value) {
  if (value < -32768 || value > 32767) [[unlikely]] {
    rangeError();
    __builtin_trap();
  }
  return static_cast<int16_t>(value);
}

[[gnu::always_inline, gnu::artificial]] inline uint8_t& at(uint8_t (&X)[1000], int32_t index) {
  if (index < 1 || index > 1000) [[unlikely]] {
    rangeError();
    __builtin_trap();
  }
  return X[index - 1];
}

// The remainder by 17 of a line of 3 to 1000 digits that does not begin
// with '0' or has exactly three; -1 for any other line. The digits in
// front of the last multiple of eight are taken one by one, the rest eight
// at a time: 10^8 leaves 16, that is -1, by 17, so v * 10^8 + g leaves
// what g - v leaves.
int32_t digitsRemainder(const uint8_t (&X)[1000], int16_t N) {
  if (N < 3 || (X[0] == '0' && N != 3))
    return -1;
  int64_t rest = 0;
  int32_t taken = 0;
  for (; taken < N % 8; ++taken) {
    const uint32_t digit = X[taken] - uint32_t{'0'};
    if (digit > 9)
      return -1;
    rest = rest * 10 + digit;
  }
  for (; taken < N; taken += 8) {
    // The eight characters as one word, the first in the lowest byte.
    static_assert(std::endian::native == std::endian::little);
    uint64_t group;
    std::memcpy(&group, X + taken, sizeof group);
    // A byte is a digit when its high half is 3 both as it is and with 6
    // added; a byte that the addition carries out of fails the first.
    constexpr uint64_t highHalves = 0xF0F0F0F0F0F0F0F0;
    constexpr uint64_t threes = 0x3030303030303030;
    if ((group & highHalves) != threes || ((group + 0x0606060606060606) & highHalves) != threes)
      return -1;
    // Neighbouring digits, then pairs, then fours are joined, each join
    // leaving its value in the lower half of the lane twice as wide.
    group &= 0x0F0F0F0F0F0F0F0F;
    group = (group * 10 + (group >> 8)) & 0x00FF00FF00FF00FF;
    group = (group * 100 + (group >> 16)) & 0x0000FFFF0000FFFF;
    group = (group * 10000 + (group >> 32)) & 0xFFFFFFFF;
    rest = static_cast<int64_t>(group) - rest;
  }
  return static_cast<int32_t>((rest % 17 + 17) % 17);
}

} // namespace

// Lines that cannot fail are answered from their remainder. The definition
// is weak so that a test can link its own, which says no, and compare the
// answers with those of the checked reduction.
[[gnu::weak]] bool mayAnswerFromRemainder() { return true; }

// The checks report the address just after their own call and the active
// call of the routine that made it; they never appear in the message.
void rangeError() {
  const CallFrame* own = currentFrame();
  failRun(errorOutOfRange, own->returnAddress, own->caller);
}

void overflowError() {
  const CallFrame* own = currentFrame();
  failRun(errorOverflow, own->returnAddress, own->caller);
}

// The number is cleared before the failure exit, because the streams do
// nothing while one is pending and the failure message must be written.
void checkIo() {
  const uint16_t number = pendingIoError;
  if (number == 0)
    return;
  const CallFrame* own = currentFrame();
  pendingIoError = 0;
  failRun(number, own->returnAddress, own->caller);
}

void failRun(uint16_t number, const void* address, const CallFrame* frame) {
  runState.failureNumber = number;
  runState.failureAddress = address;
  runState.failureFrame = frame;
  runState.exitStatus = number % 256;
  endRun();
}

// The answers reach "sign.out" before the message is written, so that a
// console that blocks the message cannot hold them back. No stream is
// closed: the process's end releases the files, each holding what was
// written out by then.
void endRun() {
  flushIfOpen(OUTPUT);
  if (runState.failureAddress != nullptr) {
    pendingIoError = 0;
    writeFailureMessage();
  }
  for (TextStream* stream : {&ERROUTPUT, &STDOUT, &STDERR})
    flushIfOpen(*stream);
  osExit(runState.exitStatus);
}

void main() {
  bindStream(INPUT, "sign.in");
  openForReading(INPUT);
  checkIo();
  bindStream(OUTPUT, "sign.out");
  openForWriting(OUTPUT);
  checkIo();
  RUN();
  RUN();
  RUN();
  closeStream(INPUT);
  checkIo();
  closeStream(OUTPUT);
  checkIo();
  endRun();
}

// Drops the last digit d and subtracts 5d from the number in front of it
// until three digits are left: 10r + d is a multiple of 17 exactly when
// r - 5d is. Only the two lowest digits of r are rewritten, borrowing 100
// from the digits in front when the window is smaller than 5d.
[[gnu::noinline]] void RUN() {
  uint8_t X[1000];
  int16_t A;
  int16_t B;
  int16_t I;
  int16_t N;

  const auto CTI = [](uint8_t Z) __attribute__((always_inline))->int16_t {
    return checked16(checkedSub(Z, 48));
  };
  const auto ITC = [](int16_t Z) __attribute__((always_inline))->uint8_t {
    return static_cast<uint8_t>(checkedAdd(Z, 48));
  };

  std::memset(X, 0, sizeof X);
  // What the buffer holds of the line is copied in one step; the character
  // loop reads only where the buffer is used up, so that a refill, its
  // error and the test of a 1001st character's index come where they
  // would come character by character.
  I = static_cast<int16_t>(readBufferedLine(INPUT, X, 1000));
  while (!isLineEnd(INPUT)) {
    I = checked16(checkedAdd(I, 1));
    uint8_t& next = at(X, I);
    next = readChar(INPUT);
    checkIo();
    finishRead(INPUT);
    checkIo();
    I = static_cast<int16_t>(I + readBufferedLine(INPUT, X + I, 1000 - I));
  }
  skipLine(INPUT);
  checkIo();
  N = I;

  // A line of 3 to 1000 digits that does not begin with '0', or has
  // exactly three, is answered from its remainder by 17, for there the
  // reduction can neither fail nor answer otherwise. Each step keeps
  // whether the number is a multiple (10r + d is one exactly when r - 5d
  // is: -5 is 10's inverse mod 17); a number of n >= 4 characters that
  // began without a leading zero stays at least 10^(n-1) - 51 through the
  // steps, so r >= 94 covers 5d <= 45 and no borrow runs off the front;
  // and with digits alone every value fits 16 bits. Every other line
  // takes the checked reduction.
  const int32_t remainder = mayAnswerFromRemainder() ? digitsRemainder(X, N) : -1;
  if (remainder >= 0) {
    A = static_cast<int16_t>(remainder);
  } else {
    while (N >= 4) {
      B = checked16(checkedMul(5, CTI(at(X, N))));
      N = checked16(checkedSub(N, 1));
      const int32_t tens = checkedMul(10, CTI(at(X, checkedSub(N, 1))));
      A = checked16(checkedAdd(tens, CTI(at(X, N))));
      if (A < B) {
        A = checked16(checkedAdd(A, 100));
        I = checked16(checkedSub(N, 2));
        while (at(X, I) == '0') {
          at(X, I) = '9';
          I = checked16(checkedSub(I, 1));
        }
        at(X, I) = ITC(checked16(checkedSub(CTI(at(X, I)), 1)));
      }
      A = checked16(checkedSub(A, B));
      at(X, checkedSub(N, 1)) = ITC(checked16(A / 10));
      at(X, N) = ITC(checked16(A % 10));
    }

    int32_t value = checkedMul(100, CTI(at(X, checkedSub(N, 2))));
    value = checkedAdd(value, checkedMul(10, CTI(at(X, checkedSub(N, 1)))));
    value = checkedAdd(value, CTI(at(X, N)));
    A = checked16(value);
  }

  writeString(0, OUTPUT, A % 17 == 0 ? "YES"sv : "NO"sv);
  checkIo();
  endLine(OUTPUT);
  checkIo();
}

} // namespace sign
