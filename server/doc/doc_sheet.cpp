/*
 * Writes a list of sheets as JSON text by hand, straight into one string. sheetsJSON sizes a guess
 * for the output, then writes each sheet's name and its rows, every cell through appendString.
 * appendString escapes ASCII itself and copies well-formed UTF-8 sequences as they are. A string
 * with an invalid sequence is rewound and written again, whole, through http::jsonText.
 */
#include "doc/doc_sheet.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "http/json_out.h"

namespace corvane::doc {

namespace {

// Appends `s` as a JSON string. Text that is not UTF-8 is rare; it goes through the JSON
// library's own replacement so that the answer stays byte for byte what jsonText gives.
void appendString(std::string& out, const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  // Where this string began, so that an invalid byte can undo what was written of it.
  size_t mark = out.size();
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // A length of 0 sends the whole string down the library's path.
      size_t n = utf8Length(s, i);
      if (n == 0) {
        out.resize(mark);
        std::string text = http::jsonText(nlohmann::json(s));
        text.pop_back();  // the line feed that ends a whole answer
        out += text;
        return;
      }
      out.append(s, i, n);
      // Together with the loop's ++i this steps past the sequence: a 3-byte sequence at i = 5
      // leaves i at 7, then 8.
      i += n - 1;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string sheetsJSON(const std::vector<docSheet>& sheets) {
  std::string out;
  // 2 for the outer brackets, 3 per row for its brackets and comma, and 3 per cell for quotes and
  // comma; escapes can outgrow it, since it only reserves.
  size_t guess = 2;
  for (const docSheet& s : sheets) {
    for (const auto& row : s.rows) {
      guess += 3;
      for (const auto& cell : row) guess += cell.size() + 3;
    }
  }
  out.reserve(guess + 32 * sheets.size());
  out += '[';
  for (size_t i = 0; i < sheets.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    appendString(out, sheets[i].name);
    out += ",\"rows\":[";
    const auto& rows = sheets[i].rows;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (r) out += ',';
      out += '[';
      for (size_t c = 0; c < rows[r].size(); ++c) {
        if (c) out += ',';
        appendString(out, rows[r][c]);
      }
      out += ']';
    }
    out += "]}";
  }
  // The ending line feed matches what jsonText gives.
  out += "]\n";
  return out;
}

}  // namespace corvane::doc
