// Text from outside (file names, lines of a readings file) made safe to show
// on a terminal or in an SVG: it may hold bytes that are not UTF-8, and
// control or escape bytes a terminal would act on.
#pragma once

#include <string>
#include <string_view>

namespace verrin::tools {

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(std::string_view text);

// text with each byte that is not part of a well-formed, printable UTF-8
// character written as \xHH (two upper-case hex digits): control characters
// (below 0x20, 0x7F, U+0080 to U+009F, one \xHH per byte), U+FFFE, U+FFFF and
// bytes that are not UTF-8. Everything else, a backslash too, is kept.
std::string displayText(std::string_view text);

// text's bytes as lower-case hex digits, two a byte.
std::string hexBytes(std::string_view text);

}  // namespace verrin::tools
