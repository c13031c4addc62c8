// Buffered text streams over files and the standard handles. An operation
// never ends the run: it leaves an I/O error number in pendingIoError and
// returns, and does nothing while a number is pending.
#pragma once

#include <cstdint>
#include <string_view>

struct TextStream;
using StreamSlot = void (*)(TextStream&);

enum StreamMode : int32_t {
  modeClosed = 0xD7B0,
  modeInput = 0xD7B1,
  modeOutput = 0xD7B2,
};

constexpr int32_t noHandle = -1;
constexpr int32_t streamBufferSize = 256;

struct TextStream {
  int32_t handle;
  int32_t mode;
  int32_t bufferSize;
  int32_t bufferPos;
  int32_t bufferEnd;
  uint8_t* bufferData;
  StreamSlot openSlot;
  StreamSlot transferSlot;
  StreamSlot flushSlot;
  StreamSlot closeSlot;
  char name[256];
  uint8_t lineEnd[4]; // a length byte, then up to three bytes
  uint8_t inlineBuffer[streamBufferSize];
};

extern TextStream INPUT;
extern TextStream OUTPUT;
extern TextStream ERROUTPUT;
extern TextStream STDOUT;
extern TextStream STDERR;

extern uint16_t pendingIoError;
extern uint32_t lastSystemError;
extern int32_t stdInHandle;
extern int32_t stdOutHandle;
extern int32_t stdErrHandle;

// Binds the five standard streams to the process's standard handles and
// clears both error values; start-up calls it before the program runs.
void bindConsoleStreams();

void bindStream(TextStream& stream, std::string_view name);
void bindConsole(TextStream& stream, int32_t mode, int32_t handle);
void openForReading(TextStream& stream);
void openForWriting(TextStream& stream);

bool isLineEnd(TextStream& stream);
uint8_t readChar(TextStream& stream);
void finishRead(TextStream& stream);
void skipLine(TextStream& stream);

void writeString(int32_t width, TextStream& stream, std::string_view string);
void writeUnsigned(int32_t width, TextStream& stream, uint32_t value);
void endLine(TextStream& stream);

void flushStream(TextStream& stream);
void closeStream(TextStream& stream);

bool isCharDevice(int32_t handle);
