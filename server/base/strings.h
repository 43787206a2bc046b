// Small string helpers shared by every subsystem.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Removes ASCII white space (blank, tab, CR, LF, VT, FF) from both ends.
std::string_view trim(std::string_view s);
std::string toLower(std::string_view s);
// Splits at every occurrence of `sep`; "" gives one empty field.
std::vector<std::string> split(std::string_view s, char sep);
// Splits at runs of ASCII white space, dropping empty fields.
std::vector<std::string> fields(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// Lower-case hexadecimal of the bytes.
std::string hexOf(std::string_view bytes);
bool equalFold(std::string_view a, std::string_view b);
// Appends the UTF-8 form of a code point (up to U+10FFFF; the caller picks replacements).
void appendUtf8(std::string& out, uint32_t cp);
// The length of the well-formed UTF-8 sequence that starts at s[i] (1 for ASCII), or 0 when
// the bytes there are not one: a stray continuation byte, an overlong form, a surrogate,
// something above U+10FFFF or a sequence cut off by the end. i < s.size().
size_t utf8Length(std::string_view s, size_t i);
// Whether all of `s` is well-formed UTF-8.
bool validUtf8(std::string_view s);

}  // namespace corvane
