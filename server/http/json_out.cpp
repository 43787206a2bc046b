#include "http/json_out.h"

namespace corvane::http {

namespace {

template <class Json>
std::string render(const Json& v) {
  // File names on Linux can be any bytes: replace what is not UTF-8 rather than fail a listing.
  std::string text = v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  // Outside strings JSON text holds none of these bytes, so every one found is inside a string
  // and can take its escaped form; a page that embeds the answer can then never be tricked
  // into closing a script element or starting markup.
  std::string out;
  out.reserve(text.size() + 1);
  for (char c : text) {
    switch (c) {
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
        out += c;
    }
  }
  out += '\n';
  return out;
}

}  // namespace

std::string jsonText(const nlohmann::ordered_json& v) { return render(v); }
std::string jsonText(const nlohmann::json& v) { return render(v); }

void writeJSON(ResponseWriter& w, const nlohmann::ordered_json& v) {
  w.header().set("Content-Type", "application/json");
  w.write(jsonText(v));
}

void writeJSON(ResponseWriter& w, const nlohmann::json& v) {
  w.header().set("Content-Type", "application/json");
  w.write(jsonText(v));
}

}  // namespace corvane::http
