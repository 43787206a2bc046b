/*
 * Puts the hush script into framed HTML pages. writeHeader marks the ETag and decides whether the
 * answer is a page; write then splices the script in after the doctype, on the first body write
 * only.
 */
#include "place/hushed_page.h"

#include <string>

#include "base/strings.h"

namespace corvane {

size_t afterDoctype(std::string_view head) {
  std::string low = toLower(head.substr(0, 512));
  size_t at = low.find("<!doctype");
  if (at == std::string::npos) return 0;
  size_t close = low.find('>', at);
  return close == std::string::npos ? 0 : close + 1;
}

void hushedPage::writeHeader(int status) {
  if (inner_.status() != 0) return inner_.writeHeader(status);
  http::HeaderMap& h = inner_.header();
  if (std::string tag = h.get("ETag"); !tag.empty()) {
    // Dropping the closing quote first puts the suffix inside it: "abc" becomes "abc+hush".
    if (tag.back() == '"') tag.pop_back();
    h.set("ETag", tag + "+hush\"");
  }
  if (status == 200 && h.get("Content-Type").rfind("text/html", 0) == 0) {
    page_ = true;
    h.del("Content-Length");
  }
  inner_.writeHeader(status);
}

bool hushedPage::write(std::string_view bytes) {
  if (!page_ || sent_) return inner_.write(bytes);
  sent_ = true;
  // With no doctype in the first 512 bytes, the cut is 0 and the script goes in front of
  // everything.
  size_t cut = afterDoctype(bytes);
  std::string piece;
  piece.reserve(bytes.size() + kHushScript.size());
  piece.append(bytes.substr(0, cut)).append(kHushScript).append(bytes.substr(cut));
  return inner_.write(piece);
}

}  // namespace corvane
