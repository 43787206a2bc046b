// Static content answers as browsers expect them: validators, ranges, types, HEAD.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.h"

namespace corvane::http {

using FileTime = std::chrono::system_clock::time_point;

// Answers `r` with `data`: If-None-Match against an "ETag" the caller may have set on
// w.header() beforehand, If-Modified-Since against `modified` (when given), Range with one or
// several ranges (206, multipart/byteranges for several, 416 for none satisfiable), If-Range,
// "Content-Type" (a preset one is kept; else by the extension of `name`; else sniffed from the
// first 512 bytes), "Last-Modified", "Accept-Ranges", and HEAD without a body.
void serveContent(ResponseWriter& w, const Request& r, std::string_view name,
                  std::optional<FileTime> modified, std::string_view data);

// The same for an open file read in pieces, so large files never sit in memory. `fd` stays
// owned by the caller; its size and time are taken from fstat.
void serveFile(ResponseWriter& w, const Request& r, std::string_view name, int fd);

// The type of a file name by its extension ("text/html; charset=utf-8"), "" when unknown.
std::string typeByExtension(std::string_view name);
// WHATWG MIME sniffing of the first bytes of a resource (the rules for an unknown type, no
// "no-sniff"; only the first 512 bytes count): HTML, XML, PDF, PostScript, text with a byte
// order mark, images, audio/video, fonts with a magic number, archives, then text/plain or
// application/octet-stream. Text types carry their charset, ready for a Content-Type header:
// "text/html; charset=utf-8", "text/xml; charset=utf-8", "text/plain; charset=utf-8" (or
// utf-16be/utf-16le after such a byte order mark).
std::string sniffContentType(std::string_view head);

// "Sun, 06 Nov 1994 08:49:37 GMT": the HTTP date of t, whole seconds, always in GMT.
std::string formatHTTPDate(FileTime t);
// Reads the three HTTP date forms (IMF-fixdate, RFC 850, asctime); nothing for anything else.
std::optional<FileTime> parseHTTPDate(std::string_view s);

}  // namespace corvane::http
