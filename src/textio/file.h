// The file layer and the slot operations that the streams install.
#pragma once

#include "textio/textio.h"

void fileOpenSlot(TextStream& stream);
void fileReadSlot(TextStream& stream);
void fileWriteSlot(TextStream& stream);
void fileCloseSlot(TextStream& stream);

void mapSystemError();
