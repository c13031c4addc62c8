// The walk along the callers of the 64-bit Windows program, over the
// unwind data of its own image. GCC's frame pointer there forms no chain:
// a routine may save other registers first and set rbp to an offset into
// its frame, so that [rbp] is not the caller's frame. The image's
// exception directory has a record of each routine's code, sorted by
// address, with the steps of the routine's prologue; undoing them from the
// frame register gives the return address and the caller's rbp.
#include <windows.h>

#include "machine/machine.h"

// The linker names the image's own first header; the other headers and the
// exception directory follow it in memory at the offsets it gives, so it is
// declared as the start of bytes of no known length.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name
extern "C" const uint8_t __ImageBase[];

namespace sign {

namespace {

// The unwind data of a routine: a header of four bytes, then its codes of
// two bytes each, the prologue's last step first, and, past an even count
// of codes, the record of the routine whose unwind data goes on from here
// where the chained flag is set.
struct UnwindHeader {
  uint8_t versionAndFlags;
  uint8_t prologueSize;
  uint8_t codeCount;
  uint8_t frameRegisterAndOffset;
};
constexpr uint8_t unwindVersion = 1;
constexpr uint8_t chainedFlag = 4;
constexpr uint8_t framePointerRegister = 5; // rbp

// A code's operation, in the low half of its second byte, and what the
// operation is about, in the high half.
enum UnwindOperation : uint8_t {
  pushRegister = 0,
  allocateLarge = 1,
  allocateSmall = 2,
  setFrameRegister = 3,
  saveRegister = 4,
  saveRegisterFar = 5,
  saveVectorRegister = 8,
  saveVectorRegisterFar = 9,
};

// The state of the walk through one routine's frame: the stack pointer as
// the prologue left it at each step undone, the frame that rbp names once
// its code is reached, where the caller's rbp was kept, and whether a code
// was met that the walk cannot undo.
struct Unwinding {
  uintptr_t stack;
  uintptr_t fixedFrame;
  bool frameFound;
  const CallFrame* const* savedFramePointer;
  bool unreadable;
};

const uint8_t* imageAt(uint32_t offset) { return __ImageBase + offset; }

const RUNTIME_FUNCTION* recordOfCode(const void* codeAddress) {
  const auto& firstHeader = *reinterpret_cast<const IMAGE_DOS_HEADER*>(__ImageBase);
  const auto& fileHeader = *reinterpret_cast<const IMAGE_NT_HEADERS64*>(
      imageAt(static_cast<uint32_t>(firstHeader.e_lfanew)));
  const IMAGE_DATA_DIRECTORY& directory =
      fileHeader.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
  const auto* records =
      reinterpret_cast<const RUNTIME_FUNCTION*>(imageAt(directory.VirtualAddress));
  const auto offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(codeAddress) -
                                            reinterpret_cast<uintptr_t>(__ImageBase));
  size_t low = 0;
  size_t high = directory.Size / sizeof *records;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (offset < records[middle].BeginAddress)
      high = middle;
    else if (offset >= records[middle].EndAddress)
      low = middle + 1;
    else
      return &records[middle];
  }
  return nullptr;
}

uint32_t slotAt(const uint8_t* codes, unsigned index) {
  return codes[2 * index] | static_cast<uint32_t>(codes[2 * index + 1]) << 8;
}

// Undoes one routine's prologue codes, and tells where its unwind data
// goes on, or null; the walk stops where a code is none it can undo.
// Before the frame register's code is reached, every code is a step taken
// after rbp was set, and rbp already stands for them.
const RUNTIME_FUNCTION* undoCodes(const UnwindHeader& header, uintptr_t framePointer,
                                  Unwinding& unwinding) {
  const auto* codes = reinterpret_cast<const uint8_t*>(&header + 1);
  const unsigned frameRegister = header.frameRegisterAndOffset & 15;
  if ((header.versionAndFlags & 7) != unwindVersion ||
      (frameRegister != 0 && frameRegister != framePointerRegister)) {
    unwinding.unreadable = true;
    return nullptr;
  }
  for (unsigned index = 0; index < header.codeCount && !unwinding.unreadable;) {
    const unsigned operation = codes[2 * index + 1] & 15;
    const unsigned about = codes[2 * index + 1] >> 4;
    const uintptr_t stackBefore = unwinding.stack;
    unsigned slots = 1;
    switch (operation) {
    case pushRegister:
      if (about == framePointerRegister && unwinding.frameFound)
        unwinding.savedFramePointer = reinterpret_cast<const CallFrame* const*>(stackBefore);
      unwinding.stack += 8;
      break;
    case allocateLarge:
      slots = about == 0 ? 2 : 3;
      unwinding.stack += about == 0 ? slotAt(codes, index + 1) * 8
                                    : slotAt(codes, index + 1) | slotAt(codes, index + 2) << 16;
      break;
    case allocateSmall:
      unwinding.stack += about * 8 + 8;
      break;
    case setFrameRegister:
      unwinding.fixedFrame = framePointer - 16 * (header.frameRegisterAndOffset >> 4);
      unwinding.stack = unwinding.fixedFrame;
      unwinding.frameFound = true;
      break;
    case saveRegister:
    case saveRegisterFar: {
      slots = operation == saveRegister ? 2 : 3;
      const uintptr_t offset = operation == saveRegister
                                   ? slotAt(codes, index + 1) * 8
                                   : slotAt(codes, index + 1) | slotAt(codes, index + 2) << 16;
      if (about == framePointerRegister && unwinding.frameFound)
        unwinding.savedFramePointer =
            reinterpret_cast<const CallFrame* const*>(unwinding.fixedFrame + offset);
      break;
    }
    case saveVectorRegister:
      slots = 2;
      break;
    case saveVectorRegisterFar:
      slots = 3;
      break;
    default:
      unwinding.unreadable = true;
    }
    // Steps taken after rbp was set leave the stack as rbp found it.
    if (!unwinding.frameFound)
      unwinding.stack = stackBefore;
    index += slots;
  }
  if (((header.versionAndFlags >> 3) & chainedFlag) == 0)
    return nullptr;
  return reinterpret_cast<const RUNTIME_FUNCTION*>(codes + 2 * ((header.codeCount + 1) & ~1U));
}

} // namespace

// A routine with no record, or one whose frame is not kept in rbp, ends
// the walk: its return cannot be known.
CallReturn returnOf(const CallFrame* frame, const void* codeAddress) {
  const RUNTIME_FUNCTION* record = recordOfCode(codeAddress);
  Unwinding unwinding = {};
  const auto framePointer = reinterpret_cast<uintptr_t>(frame);
  while (record != nullptr && !unwinding.unreadable) {
    const auto& header = *reinterpret_cast<const UnwindHeader*>(imageAt(record->UnwindData));
    record = undoCodes(header, framePointer, unwinding);
  }
  if (unwinding.unreadable || !unwinding.frameFound || unwinding.savedFramePointer == nullptr)
    return {nullptr, nullptr};
  return {*reinterpret_cast<const void* const*>(unwinding.stack), *unwinding.savedFramePointer};
}

} // namespace sign
