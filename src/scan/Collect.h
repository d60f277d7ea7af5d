// The text an origin table entry stores for an origin.
#pragma once

#include <string_view>

#include "run/RunState.h"
#include "text/Text.h"

namespace zantu {

// A blank followed by originText, cut to 80 characters (bytes, or with /C characters).
OriginText StoredOriginText(std::string_view originText, TextMeasure measure = TextMeasure::Bytes);
// The same as bytes (without /C), written into room: a scan's key for the origin.
std::string_view StoredOriginBytes(std::string_view originText, char (&room)[OriginTextCapacity]);
// The same stored into text in place; its bytes past the new length stay as they were.
void StoreOriginText(OriginText& text, std::string_view originText,
                     TextMeasure measure = TextMeasure::Bytes);

}  // namespace zantu
