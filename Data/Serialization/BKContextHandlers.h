// The built-in field encodings of the "text" and "binary" contexts.
#pragma once

#include "Data/Serialization/BKSerializationContext.h"

namespace Brakko::Data::Serialization {

class CBKContextManager;

// Registers the "text" handlers (every plain field type: its text form and
// ";") and the "binary" handlers (int, short, float, double: raw
// little-endian bytes).
void BKRegisterBuiltInHandlers(CBKContextManager& manager);

// Reads one ";"-terminated text value (at most 255 characters) into out[256].
// Throws "Buffer overflow at GetValue (...)! val: ..." when no ";" comes
// within 256 characters; stops early at the end of the stream.
void BKReadTextValue(Brakko::IO::IBKIStream<char>* stream, char (&out)[256]);

}  // namespace Brakko::Data::Serialization
