// The walk along the callers of the 64-bit Windows program, over the
// unwind data of its own image. GCC's frame pointer there forms no chain:
// a routine may save other registers first and set rbp to an offset into
// its frame, so that [rbp] is not the caller's frame. The image's
// exception directory has a record of each routine's code, sorted by
// address, with the steps of the routine's prologue; undoing them from the
// frame register gives the return address and the caller's rbp.
#include "machine/machine.h"

// The linker names the image's own first header; the other headers and the
// exception directory follow it in memory at the offsets it gives, so it is
// declared as the start of bytes of no known length.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name
extern "C" const uint8_t __ImageBase[];

namespace sign {

namespace {

// The headers, as far as the walk reads them: the first header gives the
// offset of the file's signature at 0x3C; past the signature and the file
// header, 24 bytes, comes the 64-bit optional header, whose table of
// directories begins 112 bytes in, the exception directory fourth.
constexpr uint32_t fileHeaderOffsetAt = 0x3C;
constexpr uint32_t directoriesAt = 24 + 112;
constexpr uint32_t exceptionDirectory = 3;

struct Directory {
  uint32_t offset;
  uint32_t size;
};

// A routine's code, from its first byte to just past its last, and its
// unwind data, as offsets in the image.
struct CodeRecord {
  uint32_t begin;
  uint32_t end;
  uint32_t unwindData;
};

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
// operation is about, in the high half: a register, or the size of an
// allocation or which of its forms.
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
  const uint8_t* stack;
  const uint8_t* fixedFrame;
  bool frameFound;
  const CallFrame* const* savedFramePointer;
  bool unreadable;
};

const uint8_t* imageAt(uint32_t offset) { return __ImageBase + offset; }

template <typename Record> const Record& imageRecordAt(uint32_t offset) {
  return *reinterpret_cast<const Record*>(imageAt(offset));
}

const CodeRecord* recordOfCode(const void* codeAddress) {
  const auto fileHeaderAt = imageRecordAt<uint32_t>(fileHeaderOffsetAt);
  const auto& directory = imageRecordAt<Directory>(fileHeaderAt + directoriesAt +
                                                   exceptionDirectory * sizeof(Directory));
  const auto* records = &imageRecordAt<CodeRecord>(directory.offset);
  const auto offset = static_cast<uint32_t>(static_cast<const uint8_t*>(codeAddress) - __ImageBase);
  size_t low = 0;
  size_t high = directory.size / sizeof *records;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (offset < records[middle].begin)
      high = middle;
    else if (offset >= records[middle].end)
      low = middle + 1;
    else
      return &records[middle];
  }
  return nullptr;
}

// A code's slot as a number, its first byte the lower.
size_t slotAt(const uint8_t* codes, size_t index) {
  return codes[2 * index] | static_cast<size_t>(codes[2 * index + 1]) << 8;
}

// The number in the slots that follow a code: one slot scaled by 8, or, in
// the far form, two slots as they stand.
size_t operandOf(const uint8_t* codes, size_t index, bool far) {
  return far ? slotAt(codes, index + 1) | slotAt(codes, index + 2) << 16
             : slotAt(codes, index + 1) * 8;
}

// The number of slots a code takes, its own among them, or 0 for a code
// the walk cannot undo.
size_t slotsOf(unsigned operation, unsigned about) {
  switch (operation) {
  case pushRegister:
  case allocateSmall:
  case setFrameRegister:
    return 1;
  case allocateLarge:
    return about == 0 ? 2 : 3;
  case saveRegister:
  case saveVectorRegister:
    return 2;
  case saveRegisterFar:
  case saveVectorRegisterFar:
    return 3;
  default:
    return 0;
  }
}

// Undoes one code of the steps taken up to the setting of rbp, that one
// included. A vector register's save leaves the stack as it is.
void undoCode(const UnwindHeader& header, const uint8_t* codes, size_t index,
              const uint8_t* framePointer, Unwinding& unwinding) {
  const unsigned operation = codes[2 * index + 1] & 15U;
  const unsigned about = codes[2 * index + 1] >> 4U;
  switch (operation) {
  case pushRegister:
    if (about == framePointerRegister)
      unwinding.savedFramePointer = reinterpret_cast<const CallFrame* const*>(unwinding.stack);
    unwinding.stack += 8;
    break;
  case allocateLarge:
    unwinding.stack += operandOf(codes, index, about != 0);
    break;
  case allocateSmall:
    unwinding.stack += static_cast<size_t>(about) * 8 + 8;
    break;
  case setFrameRegister:
    unwinding.fixedFrame =
        framePointer - 16 * static_cast<size_t>(header.frameRegisterAndOffset >> 4U);
    unwinding.stack = unwinding.fixedFrame;
    unwinding.frameFound = true;
    break;
  case saveRegister:
  case saveRegisterFar:
    if (about == framePointerRegister)
      unwinding.savedFramePointer = reinterpret_cast<const CallFrame* const*>(
          unwinding.fixedFrame + operandOf(codes, index, operation == saveRegisterFar));
    break;
  default:
    break;
  }
}

// Undoes one routine's prologue codes, and tells where its unwind data
// goes on, or null. Before the frame register's code is reached, every
// code is a step taken after rbp was set, and rbp already stands for them:
// those are passed over.
const CodeRecord* undoCodes(const UnwindHeader& header, const uint8_t* framePointer,
                            Unwinding& unwinding) {
  const auto* codes = reinterpret_cast<const uint8_t*>(&header + 1);
  const unsigned frameRegister = header.frameRegisterAndOffset & 15U;
  if ((header.versionAndFlags & 7U) != unwindVersion ||
      (frameRegister != 0 && frameRegister != framePointerRegister)) {
    unwinding.unreadable = true;
    return nullptr;
  }
  for (size_t index = 0; index < header.codeCount;) {
    const unsigned operation = codes[2 * index + 1] & 15U;
    const size_t slots = slotsOf(operation, codes[2 * index + 1] >> 4U);
    if (slots == 0) {
      unwinding.unreadable = true;
      return nullptr;
    }
    if (unwinding.frameFound || operation == setFrameRegister)
      undoCode(header, codes, index, framePointer, unwinding);
    index += slots;
  }
  if (((header.versionAndFlags >> 3U) & chainedFlag) == 0)
    return nullptr;
  const size_t evenCount = (header.codeCount + 1U) & ~1U;
  return reinterpret_cast<const CodeRecord*>(codes + 2 * evenCount);
}

} // namespace

// A routine with no record, or one whose frame is not kept in rbp, ends
// the walk: its return cannot be known.
CallReturn returnOf(const CallFrame* frame, const void* codeAddress) {
  const CodeRecord* record = recordOfCode(codeAddress);
  Unwinding unwinding = {};
  const auto* framePointer = reinterpret_cast<const uint8_t*>(frame);
  while (record != nullptr && !unwinding.unreadable)
    record = undoCodes(imageRecordAt<UnwindHeader>(record->unwindData), framePointer, unwinding);
  if (unwinding.unreadable || !unwinding.frameFound || unwinding.savedFramePointer == nullptr)
    return {nullptr, nullptr};
  return {*reinterpret_cast<const void* const*>(unwinding.stack), *unwinding.savedFramePointer};
}

} // namespace sign
