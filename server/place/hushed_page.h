// The response wrapper for pages shown inside the client's frames: an HTML page gets the hush
// script right after its doctype, so that it stays quiet (no sound, no camera or microphone)
// until the client allows it. Entity tags get a "+hush" suffix inside their closing quote, so a
// tag a hushed page was sent with never matches the plain page and vice versa.
#pragma once

#include <cstddef>
#include <string_view>

#include "http/http.h"

namespace corvane {

// The script tag put into framed pages (32 bytes).
inline constexpr std::string_view kHushScript = "<script src=\"/hush.js\"></script>";

// One past the first ">" after "<!doctype" (any case) within the first 512 bytes of `head`;
// 0 when there is none in that window.
size_t afterDoctype(std::string_view head);

// Decorates `inner`. Headers pass through unchanged. writeHeader: an ETag gets "+hush" before
// its closing quote; a 200 whose Content-Type begins with "text/html" becomes a page and loses
// its Content-Length (the body grows). write: the first write of a page goes out as one piece
// with the script inserted at afterDoctype; every other write passes through and reports the
// caller's length. A body written without a status through this wrapper passes unchanged, and
// 304 and 206 answers are never touched. Same thread rules as the wrapped writer.
class hushedPage : public http::ResponseWriter {
 public:
  explicit hushedPage(http::ResponseWriter& inner) : inner_(inner) {}

  http::HeaderMap& header() override { return inner_.header(); }
  void writeHeader(int status) override;
  bool write(std::string_view bytes) override;
  bool flush() override { return inner_.flush(); }
  int status() const override { return inner_.status(); }

 private:
  http::ResponseWriter& inner_;
  bool page_ = false;
  bool sent_ = false;
};

}  // namespace corvane
