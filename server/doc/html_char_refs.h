// Character references in HTML attribute values.
#pragma once

#include <string>
#include <string_view>

namespace corvane::doc {

// Decodes the character references of an attribute value the way browsers do: named
// references of the HTML table (with their semicolon, or a legacy one without it unless an
// '=' or a letter or digit follows), decimal and hexadecimal numeric references (with the
// replacement rules for zero, surrogates, out-of-range values and the C1 block). Anything that
// is not a reference stays as written. Never fails.
std::string decodeCharRefs(std::string_view value);

}  // namespace corvane::doc
