// Static content answers: validators, conditional requests, byte ranges and content types, as
// browsers expect of a static file server (RFC 9110 sections 13 and 14).
#include "http/content.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/random.h"
#include "base/strings.h"

namespace corvane::http {

namespace {

// Upper bound on one write in both copy loops; FileSource::copy also allocates one buffer of this
// size per call and reuses it for every piece.
constexpr size_t kPiece = 64 * 1024;

// Where the bytes come from: a string in memory or an open file read piece by piece.
class Source {
 public:
  virtual ~Source() = default;
  virtual int64_t size() const = 0;
  // Reads up to n bytes at `off`; "" at the end or on a read error.
  virtual std::string head(size_t n) const = 0;
  // Writes bytes [off, off+len) to w; false when the client is gone or the source failed.
  virtual bool copy(ResponseWriter& w, int64_t off, int64_t len) const = 0;
};

// Serves bytes the caller owns through a string_view, so `data` must stay alive for the whole
// serveSource call; serveContent keeps it alive by passing a temporary that lives until the call
// returns.
class StringSource : public Source {
 public:
  explicit StringSource(std::string_view data) : data_(data) {}
  int64_t size() const override { return int64_t(data_.size()); }
  std::string head(size_t n) const override { return std::string(data_.substr(0, n)); }
  bool copy(ResponseWriter& w, int64_t off, int64_t len) const override {
    // substr trims the count to what remains, so a length past the end yields fewer bytes; the
    // ranges built by parseRanges always lie inside the data.
    std::string_view part = data_.substr(size_t(off), size_t(len));
    // Pieces keep the writer's buffer small and let it stream big strings.
    while (!part.empty()) {
      size_t n = std::min(part.size(), kPiece);
      if (!w.write(part.substr(0, n))) return false;
      part.remove_prefix(n);
    }
    return true;
  }

 private:
  std::string_view data_;
};

// Reads with pread at explicit offsets, so the descriptor's own file position is never moved and
// the same fd can be served again, as the tests do; size_ is the fstat size taken once and never
// re-checked.
class FileSource : public Source {
 public:
  FileSource(int fd, int64_t size) : fd_(fd), size_(size) {}
  int64_t size() const override { return size_; }
  std::string head(size_t n) const override {
    std::string out(n, '\0');
    ssize_t got;
    do {
      // head always reads from offset 0 and retries only on EINTR; a short read just gives a
      // shorter string for sniffing.
      got = ::pread(fd_, out.data(), n, 0);
    } while (got < 0 && errno == EINTR);
    out.resize(got < 0 ? 0 : size_t(got));
    return out;
  }
  bool copy(ResponseWriter& w, int64_t off, int64_t len) const override {
    std::string buf(kPiece, '\0');
    while (len > 0) {
      size_t want = size_t(std::min<int64_t>(len, kPiece));
      ssize_t got = ::pread(fd_, buf.data(), want, off);
      // An interrupted read retries the same piece without moving off or len.
      if (got < 0 && errno == EINTR) continue;
      // A file that shrank or failed under us: stop; the announced length stays unmet and the
      // connection is closed, so the client sees a broken answer rather than a wrong one.
      if (got <= 0) return false;
      // Only the bytes actually read are written, so after a short read the next piece starts at
      // the advanced offset.
      if (!w.write(std::string_view(buf.data(), size_t(got)))) return false;
      off += got;
      len -= got;
    }
    return true;
  }

 private:
  int fd_;
  int64_t size_;
};

// Gates 304 answers, If-Modified-Since, If-Range and Range handling.
bool isGetOrHead(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// --- entity tags -----------------------------------------------------------------------------

// Scans one entity tag at the front of s (after white space): returns the tag with its W/ and
// quotes, and the rest; an empty tag when s does not start with one.
std::pair<std::string_view, std::string_view> scanETag(std::string_view s) {
  s = trim(s);
  size_t start = 0;
  // The W/ prefix stays in the returned tag so callers can tell weak tags from strong ones.
  if (s.substr(0, 2) == "W/") start = 2;
  // At least the two quotes must follow the optional prefix: `"` alone or `W/x` gives an empty
  // tag.
  if (s.size() - start < 2 || s[start] != '"') return {"", ""};
  for (size_t i = start + 1; i < s.size(); i++) {
    unsigned char c = s[i];
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    // Accepts 0x21, 0x23–0x7E and bytes from 0x80 up: any visible character except the quote, with
    // no space or control byte; anything else rejects the whole tag.
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {"", ""};
  }
  // No closing quote before the end: not a tag.
  return {"", ""};
}

bool isWeak(std::string_view tag) { return tag.substr(0, 2) == "W/"; }
std::string_view opaque(std::string_view tag) { return isWeak(tag) ? tag.substr(2) : tag; }

// Both tags must be identical and strong; because a == b is required, checking a alone covers b,
// so W/"abc" never strongly matches W/"abc".
bool strongMatch(std::string_view a, std::string_view b) {
  return !a.empty() && a == b && !isWeak(a);
}
// Ignores W/ on either side: W/"abc" and "abc" match.
bool weakMatch(std::string_view a, std::string_view b) {
  return !a.empty() && !b.empty() && opaque(a) == opaque(b);
}

// kNone: the header is absent or ignored; kTrue and kFalse: the condition's outcome.
enum class Cond { kNone, kTrue, kFalse };

// Does a list of tags (If-Match, If-None-Match) hold `etag`? "*" matches any current tag.
bool listMatches(std::string_view list, std::string_view etag, bool weak) {
  for (;;) {
    // Commas with nothing between them are skipped, so `"x",,"abc"` still reaches "abc".
    list = trim(list);
    if (list.empty()) return false;
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    // "*" matches only when an ETag header was set; an empty etag means the representation has
    // none.
    if (list.front() == '*') return !etag.empty();
    auto [tag, rest] = scanETag(list);
    // A malformed member ends the scan as no match, even if a matching tag follows it.
    if (tag.empty()) return false;
    if (weak ? weakMatch(tag, etag) : strongMatch(tag, etag)) return true;
    list = rest;
  }
}

// --- conditions ------------------------------------------------------------------------------

FileTime seconds(FileTime t) { return std::chrono::floor<std::chrono::seconds>(t); }

// nullopt and times at or before the epoch both count as unknown, which suppresses Last-Modified
// and every date condition.
bool knownTime(const std::optional<FileTime>& t) {
  return t && *t > FileTime{};  // the epoch itself stands for "no time"
}

// Strong comparison; a present but malformed header yields kFalse, hence 412.
Cond ifMatch(const Request& r, std::string_view etag) {
  std::string h = r.headers.get("If-Match");
  if (h.empty()) return Cond::kNone;
  return listMatches(h, etag, false) ? Cond::kTrue : Cond::kFalse;
}

// Consulted only when If-Match is absent; kTrue when the resource is no newer than the date, and
// an unreadable date leaves the header ignored.
Cond ifUnmodifiedSince(const Request& r, const std::optional<FileTime>& modified) {
  std::string h = r.headers.get("If-Unmodified-Since");
  if (h.empty() || !knownTime(modified)) return Cond::kNone;
  auto t = parseHTTPDate(h);
  if (!t) return Cond::kNone;
  // HTTP dates carry whole seconds, so the modification time is floored first: 03:04:05.7 equals a
  // header of 03:04:05.
  return seconds(*modified) <= *t ? Cond::kTrue : Cond::kFalse;
}

// Inverted: a matching tag makes the condition false, which leads to 304 or 412.
Cond ifNoneMatch(const Request& r, std::string_view etag) {
  std::string h = r.headers.get("If-None-Match");
  if (h.empty()) return Cond::kNone;
  return listMatches(h, etag, true) ? Cond::kFalse : Cond::kTrue;
}

// kFalse when the resource is no newer than the date: modified 03:04:05 with header 03:04:05 gives
// 304, with header 03:04:04 the full answer.
Cond ifModifiedSince(const Request& r, const std::optional<FileTime>& modified) {
  if (!isGetOrHead(r)) return Cond::kNone;
  std::string h = r.headers.get("If-Modified-Since");
  if (h.empty() || !knownTime(modified)) return Cond::kNone;
  auto t = parseHTTPDate(h);
  if (!t) return Cond::kNone;
  return seconds(*modified) <= *t ? Cond::kFalse : Cond::kTrue;
}

// A tag must match strongly, so a weak tag always fails; otherwise the header must be a date equal
// to the modification second. An unknown time or an unreadable date gives kFalse, so the whole
// representation is sent.
Cond ifRange(const Request& r, std::string_view etag, const std::optional<FileTime>& modified) {
  if (!isGetOrHead(r)) return Cond::kNone;
  std::string h = r.headers.get("If-Range");
  if (h.empty()) return Cond::kNone;
  auto [tag, rest] = scanETag(h);
  if (!tag.empty()) return strongMatch(tag, etag) ? Cond::kTrue : Cond::kFalse;
  if (!knownTime(modified)) return Cond::kFalse;
  auto t = parseHTTPDate(h);
  return t && seconds(*modified) == *t ? Cond::kTrue : Cond::kFalse;
}

void writeNotModified(ResponseWriter& w) {
  HeaderMap& h = w.header();
  // A 304 describes the representation the client holds; no body and no type of its own.
  h.del("Content-Type");
  h.del("Content-Length");
  h.del("Content-Encoding");
  // With an ETag the 304 carries the tag alone; without one, Last-Modified stays as the validator.
  if (h.has("ETag")) h.del("Last-Modified");
  w.writeHeader(304);
}

// True when the preconditions answered the request already (304 or 412).
bool answeredByPreconditions(ResponseWriter& w, const Request& r, std::string_view etag,
                             const std::optional<FileTime>& modified) {
  // If-Unmodified-Since counts only when If-Match is absent, and a failure answers 412 before
  // If-None-Match is looked at.
  Cond c = ifMatch(r, etag);
  if (c == Cond::kNone) c = ifUnmodifiedSince(r, modified);
  if (c == Cond::kFalse) {
    w.writeHeader(412);
    return true;
  }
  // If-None-Match takes precedence: If-Modified-Since is read only when it is absent, so a
  // differing tag sends content even when the date would give 304.
  switch (ifNoneMatch(r, etag)) {
    case Cond::kFalse:
      if (isGetOrHead(r)) {
        writeNotModified(w);
      } else {
        w.writeHeader(412);
      }
      return true;
    case Cond::kNone:
      if (ifModifiedSince(r, modified) == Cond::kFalse) {
        writeNotModified(w);
        return true;
      }
      break;
    case Cond::kTrue:
      break;
  }
  // Nothing answered: the caller goes on to send content.
  return false;
}

// --- ranges ----------------------------------------------------------------------------------

struct ByteRange {
  // Ranges from parseRanges always have length of at least 1 and lie within the representation;
  // the last byte is start + length - 1.
  int64_t start = 0;
  int64_t length = 0;
  // start 31, length 7, size 38 gives "bytes 31-37/38".
  std::string contentRange(int64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
           std::to_string(size);
  }
};

// Digits only, so signs and spaces are refused; a value too large for int64_t makes from_chars
// fail and gives nullopt.
std::optional<int64_t> parseCount(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return {};
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc()) return {};
  return v;
}

enum class RangeParse { kOk, kInvalid, kUnsatisfiable };

// Parses a "bytes=" Range header against a representation of `size` bytes. Ranges that start
// past the end are dropped; kUnsatisfiable when nothing is left of a valid header.
RangeParse parseRanges(std::string_view header, int64_t size, std::vector<ByteRange>& out) {
  constexpr std::string_view kPrefix = "bytes=";
  // The unit is compared without regard to case; any other unit, such as "items=", is invalid and
  // so ignored.
  if (header.size() < kPrefix.size() || !equalFold(header.substr(0, kPrefix.size()), kPrefix)) {
    return RangeParse::kInvalid;
  }
  // Records a well-formed range that fell outside, which tells 416 apart from a header ignored as
  // invalid.
  bool dropped = false;
  for (const std::string& part : split(header.substr(kPrefix.size()), ',')) {
    std::string_view spec = trim(part);
    if (spec.empty()) continue;
    size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return RangeParse::kInvalid;
    std::string_view first = trim(spec.substr(0, dash)), last = trim(spec.substr(dash + 1));
    ByteRange br;
    if (first.empty()) {  // "-n": the last n bytes
      auto n = parseCount(last);
      if (!n) return RangeParse::kInvalid;
      // "-0", or any suffix on an empty representation, selects no bytes.
      if (*n == 0 || size == 0) {
        dropped = true;
        continue;
      }
      // A suffix longer than the data covers all of it: "-100" on 38 bytes gives start 0, length
      // 38.
      br.length = std::min(*n, size);
      br.start = size - br.length;
    } else {
      auto start = parseCount(first);
      if (!start) return RangeParse::kInvalid;
      std::optional<int64_t> end;
      if (!last.empty()) {
        end = parseCount(last);
        // One backward range such as "5-3" makes the whole header invalid, not just that part.
        if (!end || *end < *start) return RangeParse::kInvalid;
      }
      // "100-" on 38 bytes starts past the end and is dropped.
      if (*start >= size) {
        dropped = true;
        continue;
      }
      br.start = *start;
      // The end is clamped to the last byte: "31-99" on 38 bytes gives 31–37, length 7; "29-"
      // gives 29–37, length 9.
      int64_t e = end ? std::min(*end, size - 1) : size - 1;
      br.length = e - br.start + 1;
    }
    out.push_back(br);
  }
  // "bytes=" alone is kInvalid; "bytes=100-" on 38 bytes is kUnsatisfiable.
  if (out.empty()) return dropped ? RangeParse::kUnsatisfiable : RangeParse::kInvalid;
  return RangeParse::kOk;
}

std::string partHead(std::string_view boundary, std::string_view type, const ByteRange& br,
                     int64_t size, bool first) {
  // Every delimiter but the first is preceded by CRLF, which ends the previous part's bytes;
  // serveSource uses this same function to size and to write the parts, so the two always agree.
  std::string h = first ? "" : "\r\n";
  h += "--";
  h += boundary;
  h += "\r\nContent-Type: ";
  h += type;
  h += "\r\nContent-Range: ";
  h += br.contentRange(size);
  h += "\r\n\r\n";
  return h;
}

// Sets Last-Modified, settles the preconditions, fixes Content-Type and Accept-Ranges, reads
// Range, then sends a whole (200), single-range (206) or multipart (206) answer; HEAD gets the
// same headers without a body.
void serveSource(ResponseWriter& w, const Request& r, std::string_view name,
                 std::optional<FileTime> modified, const Source& src) {
  HeaderMap& h = w.header();
  const int64_t size = src.size();
  // Set before the preconditions so that a 304 can carry it.
  if (knownTime(modified)) h.set("Last-Modified", formatHTTPDate(*modified));
  // Read from the header the caller may have preset; it is empty when there is none, and every tag
  // comparison then fails.
  const std::string etag = h.get("ETag");
  if (answeredByPreconditions(w, r, etag, modified)) return;

  std::string type = h.get("Content-Type");
  if (!h.has("Content-Type")) {
    type = typeByExtension(name);
    if (type.empty()) type = sniffContentType(src.head(512));
    h.set("Content-Type", type);
  }
  h.set("Accept-Ranges", "bytes");

  // Ranges apply to GET only, and only while If-Range still describes this representation. A
  // Range header we cannot read is ignored: the whole representation is the answer.
  std::vector<ByteRange> ranges;
  std::string rangeHeader = r.headers.get("Range");
  if (!rangeHeader.empty() && isGetOrHead(r) && ifRange(r, etag, modified) != Cond::kFalse) {
    switch (parseRanges(rangeHeader, size, ranges)) {
      case RangeParse::kInvalid:
        ranges.clear();
        break;
      case RangeParse::kUnsatisfiable:
        h.set("Content-Range", "bytes */" + std::to_string(size));
        writeError(w, 416, "requested range not satisfiable");
        return;
      case RangeParse::kOk: {
        int64_t total = 0;
        // "0-30,0-30" on 38 bytes sums to 62, more than 38, so the full representation is sent
        // instead.
        for (const auto& br : ranges) total += br.length;
        // More bytes than the whole: overlapping ranges from a broken or hostile client.
        if (total > size) ranges.clear();
        break;
      }
    }
  }

  const bool withBody = r.method != "HEAD";
  const bool encoded = h.has("Content-Encoding");
  if (ranges.empty()) {
    // With a Content-Encoding present the whole answer has no Content-Length, while both ranged
    // answers below always set one.
    if (!encoded) h.set("Content-Length", std::to_string(size));
    w.writeHeader(200);
    if (withBody) src.copy(w, 0, size);
    return;
  }
  if (ranges.size() == 1) {
    h.set("Content-Range", ranges[0].contentRange(size));
    h.set("Content-Length", std::to_string(ranges[0].length));
    w.writeHeader(206);
    if (withBody) src.copy(w, ranges[0].start, ranges[0].length);
    return;
  }
  // A fresh random boundary is made for each response.
  const std::string boundary = hexOf(randomBytes(15));
  int64_t length = 0;
  // The exact body length is summed from the same part heads and the closing tail before anything
  // is written, so Content-Length matches the bytes sent.
  for (size_t i = 0; i < ranges.size(); i++) {
    length += int64_t(partHead(boundary, type, ranges[i], size, i == 0).size()) + ranges[i].length;
  }
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  length += int64_t(tail.size());
  h.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  h.set("Content-Length", std::to_string(length));
  w.writeHeader(206);
  // HEAD receives the multipart headers, including the full length, but no parts.
  if (!withBody) return;
  for (size_t i = 0; i < ranges.size(); i++) {
    // The first failed write or copy ends the answer, leaving it short of its announced length.
    if (!w.write(partHead(boundary, type, ranges[i], size, i == 0))) return;
    if (!src.copy(w, ranges[i].start, ranges[i].length)) return;
  }
  w.write(tail);
}

// --- dates -----------------------------------------------------------------------------------

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Names are compared as written: "nov" gives -1, which the range check in parseHTTPDate rejects.
int monthIndex(std::string_view m) {
  for (int i = 0; i < 12; i++) {
    if (m == kMonths[i]) return i;
  }
  return -1;
}

bool number(std::string_view s, int& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole field must be consumed, so "6x" is refused.
  return ec == std::errc() && p == s.data() + s.size();
}

bool parseClock(std::string_view s, std::tm& tm) {
  // "08:49:37"
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  // Only the form is checked here; the ranges are checked by parseHTTPDate.
  return number(s.substr(0, 2), tm.tm_hour) && number(s.substr(3, 2), tm.tm_min) &&
         number(s.substr(6, 2), tm.tm_sec);
}

}  // namespace

// gmtime_r breaks the time down in UTC, and the weekday comes from the time itself.
std::string formatHTTPDate(FileTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return out;
}

// The form is chosen by field count and where "GMT" stands; the weekday is checked only for shape,
// never against the date.
std::optional<FileTime> parseHTTPDate(std::string_view s) {
  std::vector<std::string> f = fields(s);
  std::tm tm{};
  int year = 0;
  // IMF-fixdate needs a four-character first field ending in a comma, such as "Sun,".
  if (f.size() == 6 && f[5] == "GMT" && f[0].size() == 4 && f[0].back() == ',') {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    tm.tm_mon = monthIndex(f[2]);
    if (!number(f[1], tm.tm_mday) || !number(f[3], year) || !parseClock(f[4], tm)) return {};
  } else if (f.size() == 4 && f[3] == "GMT" && f[0].back() == ',') {
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    std::vector<std::string> d = split(f[1], '-');
    if (d.size() != 3 || !number(d[0], tm.tm_mday) || !number(d[2], year)) return {};
    tm.tm_mon = monthIndex(d[1]);
    // "94" becomes 1994, "69" becomes 2069.
    year += year < 70 ? 2000 : 1900;  // two-digit years: the nearest century in the past
    if (!parseClock(f[2], tm)) return {};
  } else if (f.size() == 5) {
    // asctime: "Sun Nov  6 08:49:37 1994"
    tm.tm_mon = monthIndex(f[1]);
    if (!number(f[2], tm.tm_mday) || !parseClock(f[3], tm) || !number(f[4], year)) return {};
  } else {
    return {};
  }
  // tm_sec may be 60 to allow a leap second.
  if (tm.tm_mon < 0 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60 || year < 1900) {
    return {};
  }
  tm.tm_year = year - 1900;
  // timegm reads the fields as UTC; -1 means failure.
  std::time_t secs = ::timegm(&tm);
  if (secs == -1) return {};
  return std::chrono::system_clock::from_time_t(secs);
}

std::string typeByExtension(std::string_view name) {
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTypes[] = {
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".gif", "image/gif"},
      {".gz", "application/gzip"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".md", "text/markdown; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mov", "video/quicktime"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".oga", "audio/ogg"},
      {".ogg", "audio/ogg"},
      {".ogv", "video/ogg"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webmanifest", "application/manifest+json"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
      {".zip", "application/zip"},
  };
  // Only the last path segment counts, so a dot in a directory name is never taken as the
  // extension.
  size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  // The extension is lowercased first: "style.CSS" finds ".css".
  std::string ext = toLower(base.substr(dot));
  for (const Entry& e : kTypes) {
    if (e.ext == ext) return std::string(e.type);
  }
  return "";
}

// The temporary StringSource lives until serveSource returns.
void serveContent(ResponseWriter& w, const Request& r, std::string_view name,
                  std::optional<FileTime> modified, std::string_view data) {
  serveSource(w, r, name, modified, StringSource(data));
}

void serveFile(ResponseWriter& w, const Request& r, std::string_view name, int fd) {
  struct stat st {};
  // fstat failing gives 500, before any headers are set.
  if (::fstat(fd, &st) != 0) {
    writeError(w, 500, "could not read");
    return;
  }
  // Directories and any other non-regular files are answered as not found.
  if (!S_ISREG(st.st_mode)) {
    writeError(w, 404, "404 page not found");
    return;
  }
  // Nanoseconds are kept; the date comparisons floor them, and Last-Modified is formatted from
  // this time.
  auto modified = FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  serveSource(w, r, name, modified, FileSource(fd, int64_t(st.st_size)));
}

}  // namespace corvane::http
