// UTF-8, read and written in one place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marovane {

// Length of the valid UTF-8 sequence at s[i] (1 for ASCII), or 0 when the
// bytes there are not UTF-8: a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate or a code point past U+10FFFF.
size_t utf8SequenceLength(std::string_view s, size_t i);
// The code point at s[i] and its length n; U+FFFD with n = 1 when the bytes
// there are not UTF-8.
char32_t decodeUtf8(std::string_view s, size_t i, size_t& n);
void appendUtf8(std::string& out, char32_t code);
bool isUtf8(std::string_view s);

}  // namespace marovane
