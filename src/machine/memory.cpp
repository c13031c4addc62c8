// The memory routines that the compiler's code may call, and the length of
// a name that the standard library's inline code asks for, for the program
// that is its own runtime. A copy or a fill moves a machine word at a
// time, and the few bytes that are left one at a time; the file is
// compiled so that the compiler makes none of these loops a call of the
// routine it is in.
#include <cstddef>
#include <cstdint>

namespace {

// A word read or written at any address, and seen through any type.
typedef uintptr_t __attribute__((aligned(1), may_alias)) Word;
constexpr size_t wordSize = sizeof(Word);

uintptr_t load(const void* place) { return *static_cast<const Word*>(place); }
void store(void* place, uintptr_t word) { *static_cast<Word*>(place) = word; }

// The byte in every lane of a word.
uintptr_t inEveryLane(uint8_t byte) { return ~uintptr_t{0} / 0xFF * byte; }

} // namespace

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
  auto* into = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  for (; count >= wordSize; count -= wordSize, into += wordSize, from += wordSize)
    store(into, load(from));
  for (; count > 0; --count)
    *into++ = *from++;
  return destination;
}

// Where the destination overlaps the source from above, each word is read
// before it is written over, from the end.
void* memmove(void* destination, const void* source, size_t count) {
  auto* into = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  if (into <= from || into >= from + count)
    return memcpy(destination, source, count);
  for (; count >= wordSize; count -= wordSize)
    store(into + count - wordSize, load(from + count - wordSize));
  for (; count > 0; --count)
    into[count - 1] = from[count - 1];
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  auto* into = static_cast<uint8_t*>(destination);
  const auto byte = static_cast<uint8_t>(value);
  for (; count >= wordSize; count -= wordSize, into += wordSize)
    store(into, inEveryLane(byte));
  for (; count > 0; --count)
    *into++ = byte;
  return destination;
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
