// The memory routines, and the length of a name, that the program's code
// and the compiler's call, for the program that is its own runtime. Each
// memory routine moves or looks at a machine word at a time, and at the
// few bytes that are left one at a time; the file is compiled so that the
// compiler makes none of these loops a call of the routine it is in.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace {

// A word read or written at any address, and seen through any type.
typedef uintptr_t __attribute__((aligned(1), may_alias)) Word;
constexpr size_t wordSize = sizeof(Word);

uintptr_t load(const void* place) { return *static_cast<const Word*>(place); }
void store(void* place, uintptr_t word) { *static_cast<Word*>(place) = word; }

// The byte in every lane of a word.
constexpr uintptr_t lowBits = ~uintptr_t{0} / 0xFF;
constexpr uintptr_t highBits = lowBits * 0x80;
uintptr_t inEveryLane(uint8_t byte) { return lowBits * byte; }

// A lane of the word is zero where its high bit is set in this: the borrow
// of a lane that was zero sets it. Such a borrow may mark lanes above that
// lane too, but never one below it, so the lowest lane marked is the
// lowest zero lane.
uintptr_t zeroLanes(uintptr_t word) { return (word - lowBits) & ~word & highBits; }

} // namespace

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  for (; count >= wordSize; count -= wordSize, to += wordSize, from += wordSize)
    store(to, load(from));
  for (; count > 0; --count)
    *to++ = *from++;
  return destination;
}

// Where the destination overlaps the source from above, each word is read
// before it is written over, from the end.
void* memmove(void* destination, const void* source, size_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  if (to <= from || to >= from + count)
    return memcpy(destination, source, count);
  for (; count >= wordSize; count -= wordSize)
    store(to + count - wordSize, load(from + count - wordSize));
  for (; count > 0; --count)
    to[count - 1] = from[count - 1];
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto byte = static_cast<uint8_t>(value);
  for (; count >= wordSize; count -= wordSize, to += wordSize)
    store(to, inEveryLane(byte));
  for (; count > 0; --count)
    *to++ = byte;
  return destination;
}

// A word holds the byte where it has a zero lane once the byte is taken
// out of every lane; the lowest such lane is the first in memory.
void* memchr(const void* place, int value, size_t count) {
  const auto* at = static_cast<const uint8_t*>(place);
  const auto byte = static_cast<uint8_t>(value);
  for (; count >= wordSize; count -= wordSize, at += wordSize) {
    const uintptr_t found = zeroLanes(load(at) ^ inEveryLane(byte));
    if (found != 0)
      return const_cast<uint8_t*>(at + std::countr_zero(found) / 8);
  }
  for (; count > 0; --count, ++at)
    if (*at == byte)
      return const_cast<uint8_t*>(at);
  return nullptr;
}

int memcmp(const void* first, const void* second, size_t count) {
  const auto* left = static_cast<const uint8_t*>(first);
  const auto* right = static_cast<const uint8_t*>(second);
  for (; count > 0; --count, ++left, ++right)
    if (*left != *right)
      return *left - *right;
  return 0;
}

// The length of a name, which the standard library's inline code asks for
// where it is not computed at compile time.
size_t strlen(const char* string) {
  const char* end = string;
  while (*end != 0)
    ++end;
  return static_cast<size_t>(end - string);
}

} // extern "C"
