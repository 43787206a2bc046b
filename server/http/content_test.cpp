/*
 * Tests drive serveContent and serveFile with a FakeRequest and a RecordingWriter, then check the
 * status, the body and the headers returned by sent(). A table of cases covers validator
 * precedence, 304/412/416 answers and single ranges against a fixed 38-byte page. Separate tests
 * take apart multipart answers, Content-Length under Content-Encoding, type choice by extension
 * then sniffing, streaming of a real temporary file larger than several pieces, and the three date
 * forms.
 */
#include "http/content.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/strings.h"
#include "http/test_util.h"

namespace corvane::http {
namespace {

using testing::FakeRequest;
using testing::RecordingWriter;

// Whole seconds, so the Last-Modified formatted back from it equals `exact` in the table test.
const FileTime kModified = *parseHTTPDate("Tue, 02 Jan 2024 03:04:05 GMT");
// Offsets used below: "</body>" starts at 24 and "</html>" at 31.
const std::string kPage = "<html><body>hello, world</body></html>";  // 38 bytes

struct Case {
  std::string name;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  // Cases with an empty etag serve without an ETag header, so date conditions decide and a 304
  // keeps Last-Modified.
  std::string etag = "\"abc\"";
  int status;
  std::string body;  // expected; "*" for the whole page
};

TEST(ServeContent, ValidatorsAndRanges) {
  // The three dates sit one second apart around kModified, the precision the date comparisons work
  // at.
  const std::string later = "Tue, 02 Jan 2024 03:04:06 GMT";
  const std::string exact = "Tue, 02 Jan 2024 03:04:05 GMT";
  const std::string earlier = "Tue, 02 Jan 2024 03:04:04 GMT";
  // Worked cases: "bytes=31-99" clamps to 31–37; "bytes=29-" runs 29–37, "y></html>"; "0-30,0-30"
  // totals 62 > 38 and falls back to 200; a weak If-Match tag fails even against the same weak
  // ETag.
  std::vector<Case> cases = {
      {"plain", "GET", {}, "\"abc\"", 200, "*"},
      {"etag match", "GET", {{"If-None-Match", "\"abc\""}}, "\"abc\"", 304, ""},
      {"weak etag match", "GET", {{"If-None-Match", "W/\"abc\""}}, "\"abc\"", 304, ""},
      {"etag in list", "GET", {{"If-None-Match", "\"x\", \"abc\""}}, "\"abc\"", 304, ""},
      {"star", "GET", {{"If-None-Match", "*"}}, "\"abc\"", 304, ""},
      {"etag differs", "GET", {{"If-None-Match", "\"x\""}}, "\"abc\"", 200, "*"},
      {"not modified since", "GET", {{"If-Modified-Since", exact}}, "", 304, ""},
      {"modified since", "GET", {{"If-Modified-Since", earlier}}, "", 200, "*"},
      {"etag wins over date",
       "GET",
       {{"If-None-Match", "\"x\""}, {"If-Modified-Since", later}},
       "\"abc\"",
       200,
       "*"},
      {"if-match fails", "PUT", {{"If-Match", "\"x\""}}, "\"abc\"", 412, ""},
      {"if-match weak never matches", "GET", {{"If-Match", "W/\"abc\""}}, "W/\"abc\"", 412, ""},
      {"unmodified-since fails", "GET", {{"If-Unmodified-Since", earlier}}, "", 412, ""},
      {"none-match on PUT", "PUT", {{"If-None-Match", "*"}}, "\"abc\"", 412, ""},
      {"first bytes", "GET", {{"Range", "bytes=0-4"}}, "\"abc\"", 206, "<html"},
      {"suffix", "GET", {{"Range", "bytes=-7"}}, "\"abc\"", 206, "</html>"},
      {"open end", "GET", {{"Range", "bytes=29-"}}, "\"abc\"", 206, "y></html>"},
      {"end past size", "GET", {{"Range", "bytes=31-99"}}, "\"abc\"", 206, "</html>"},
      {"past the end",
       "GET",
       {{"Range", "bytes=100-"}},
       "\"abc\"",
       416,
       "requested range not satisfiable\n"},
      {"empty suffix",
       "GET",
       {{"Range", "bytes=-0"}},
       "\"abc\"",
       416,
       "requested range not satisfiable\n"},
      {"unreadable range ignored", "GET", {{"Range", "bytes=x-y"}}, "\"abc\"", 200, "*"},
      {"other unit ignored", "GET", {{"Range", "items=0-1"}}, "\"abc\"", 200, "*"},
      {"if-range matches",
       "GET",
       {{"Range", "bytes=0-4"}, {"If-Range", "\"abc\""}},
       "\"abc\"",
       206,
       "<html"},
      {"if-range stale",
       "GET",
       {{"Range", "bytes=0-4"}, {"If-Range", "\"old\""}},
       "\"abc\"",
       200,
       "*"},
      {"if-range date", "GET", {{"Range", "bytes=0-4"}, {"If-Range", exact}}, "", 206, "<html"},
      {"if-range old date", "GET", {{"Range", "bytes=0-4"}, {"If-Range", earlier}}, "", 200, "*"},
      {"overlapping ranges larger than the whole",
       "GET",
       {{"Range", "bytes=0-30,0-30"}},
       "\"abc\"",
       200,
       "*"},
      {"head", "HEAD", {}, "\"abc\"", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRequest r(c.method);
    for (const auto& [k, v] : c.headers) r.headers.add(k, v);
    RecordingWriter w;
    // The ETag is preset on the header before serving, as a caller would.
    if (!c.etag.empty()) w.header().set("ETag", c.etag);
    serveContent(w, r, "index.html", kModified, kPage);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.body(), c.body == "*" ? kPage : c.body);
    const HeaderMap& h = w.sent();
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(h.get("Accept-Ranges"), "bytes");
      EXPECT_EQ(h.get("Last-Modified"), exact);
      EXPECT_EQ(h.get("Content-Type"), "text/html; charset=utf-8");
      size_t len = c.body == "*" ? kPage.size() : c.body.size();
      // HEAD announces the whole page's length while sending no body.
      if (c.method == "HEAD") len = kPage.size();
      EXPECT_EQ(h.get("Content-Length"), std::to_string(len));
    }
    if (c.status == 206) {
      // Every 206 ends its Content-Range with the total size.
      EXPECT_NE(h.get("Content-Range").find("/38"), std::string::npos);
    }
    if (c.status == 416) {
      EXPECT_EQ(h.get("Content-Range"), "bytes */38");
    }
    if (c.status == 304) {
      EXPECT_FALSE(h.has("Content-Type"));
      EXPECT_FALSE(h.has("Content-Length"));
      // A 304 keeps Last-Modified only when no ETag was set.
      EXPECT_EQ(h.has("Last-Modified"), c.etag.empty());
    }
  }
}

// Splits a multipart/byteranges body into (Content-Range, bytes) pairs.
std::vector<std::pair<std::string, std::string>> parts(const std::string& body,
                                                       const std::string& boundary) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string delim = "--" + boundary;
  size_t pos = body.find(delim);
  while (pos != std::string::npos) {
    pos += delim.size();
    // "--" right after the delimiter marks the closing delimiter.
    if (body.compare(pos, 2, "--") == 0) break;
    size_t headEnd = body.find("\r\n\r\n", pos);
    std::string head = body.substr(pos, headEnd - pos);
    // A part's bytes end just before the CRLF that precedes the next delimiter.
    size_t next = body.find("\r\n" + delim, headEnd);
    std::string data = body.substr(headEnd + 4, next - headEnd - 4);
    size_t cr = head.find("Content-Range: ");
    out.emplace_back(head.substr(cr + 15, head.find("\r\n", cr) - cr - 15), data);
    EXPECT_NE(head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    // Skipping the CRLF leaves pos on the next delimiter, which the loop then steps over.
    pos = next + 2;
  }
  return out;
}

TEST(ServeContent, MultipleRangesMakeAMultipartAnswer) {
  FakeRequest r;
  // The space after the comma is trimmed; "-7" resolves to bytes 31–37.
  r.headers.add("Range", "bytes=0-4, -7");
  RecordingWriter w;
  serveContent(w, r, "index.html", kModified, kPage);
  ASSERT_EQ(w.status(), 206);
  std::string type = w.sent().get("Content-Type");
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u);
  std::string boundary = type.substr(type.find('=') + 1);
  // The precomputed multipart length must equal the body actually written.
  EXPECT_EQ(w.sent().get("Content-Length"), std::to_string(w.body().size()));
  EXPECT_EQ(w.body().substr(w.body().size() - boundary.size() - 4), boundary + "--\r\n");
  auto p = parts(w.body(), boundary);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], std::make_pair(std::string("bytes 0-4/38"), std::string("<html")));
  EXPECT_EQ(p[1], std::make_pair(std::string("bytes 31-37/38"), std::string("</html>")));
}

// With Content-Encoding set, the 200 answer omits Content-Length but the 206 answer keeps it; no
// modification time means no Last-Modified.
TEST(ServeContent, ContentLengthOnlyWithoutEncodingOrForRanges) {
  FakeRequest plain;
  RecordingWriter w1;
  w1.header().set("Content-Encoding", "identity");
  serveContent(w1, plain, "a.txt", {}, "hello");
  EXPECT_FALSE(w1.sent().has("Content-Length"));
  EXPECT_FALSE(w1.sent().has("Last-Modified"));
  FakeRequest ranged;
  ranged.headers.add("Range", "bytes=1-2");
  RecordingWriter w2;
  w2.header().set("Content-Encoding", "identity");
  serveContent(w2, ranged, "a.txt", {}, "hello");
  EXPECT_EQ(w2.sent().get("Content-Length"), "2");
  EXPECT_EQ(w2.body(), "el");
}

TEST(ServeContent, TypeByExtensionThenSniffed) {
  using namespace std::string_literals;
  struct TypeCase {
    std::string name, data, preset, type;
  };
  // "style.CSS" takes its type from the extension despite HTML-looking data; "a.html@abc123" has
  // the unknown extension ".html@abc123" and is sniffed; a preset type is kept unchanged.
  std::vector<TypeCase> cases = {
      {"page", "<!DOCTYPE html><p>x", "", "text/html; charset=utf-8"},
      {"pic", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "", "image/png"},
      {"doc", "%PDF-1.7\n", "", "application/pdf"},
      {"notes", "just words\n", "", "text/plain; charset=utf-8"},
      {"blob", "\x01\x02\x03\x00"s, "", "application/octet-stream"},
      {"style.CSS", "<html>", "", "text/css; charset=utf-8"},
      {"a.html@abc123", "<html><p>old", "", "text/html; charset=utf-8"},
      {"a.js", "x", "application/x-custom", "application/x-custom"},
      {"x.svg", "<svg/>", "", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    FakeRequest r;
    RecordingWriter w;
    if (!c.preset.empty()) w.header().set("Content-Type", c.preset);
    serveContent(w, r, c.name, {}, c.data);
    EXPECT_EQ(w.sent().get("Content-Type"), c.type) << c.name;
  }
}

TEST(ServeFile, StreamsAFileWithItsTimeAndRanges) {
  char path[] = "/tmp/corvane_serve_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string data;
  // Over 300000 bytes, so each copy spans several 64 KiB pieces.
  for (int i = 0; data.size() < 300000; i++) data += std::to_string(i) + ",";
  ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
  // Sets access and modification times to a fixed whole second.
  timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  futimens(fd, times);

  FakeRequest whole;
  RecordingWriter w1;
  serveFile(w1, whole, "numbers.csv", fd);
  EXPECT_EQ(w1.status(), 200);
  EXPECT_EQ(w1.body(), data);
  EXPECT_EQ(w1.sent().get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(w1.sent().get("Last-Modified"),
            formatHTTPDate(std::chrono::system_clock::from_time_t(1700000000)));

  FakeRequest ranged;
  // Two ranges make a multipart answer; only the presence of each range's bytes in the body is
  // checked.
  ranged.headers.add("Range", "bytes=100000-100009,250000-");
  RecordingWriter w2;
  serveFile(w2, ranged, "numbers.csv", fd);
  EXPECT_EQ(w2.status(), 206);
  EXPECT_NE(w2.body().find(data.substr(100000, 10)), std::string::npos);
  EXPECT_NE(w2.body().find(data.substr(250000)), std::string::npos);

  FakeRequest cond;
  // The file's own formatted date is not older than its modification time, so the answer is 304.
  cond.headers.add("If-Modified-Since", w1.sent().get("Last-Modified"));
  RecordingWriter w3;
  serveFile(w3, cond, "numbers.csv", fd);
  EXPECT_EQ(w3.status(), 304);
  EXPECT_EQ(w3.body(), "");
  close(fd);
  unlink(path);
}

TEST(HTTPDate, ThreeFormsAndFormatting) {
  const std::string want = "Sun, 06 Nov 1994 08:49:37 GMT";
  // All three forms must parse to the same instant and format back as the IMF-fixdate.
  for (std::string s : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                        "Sun Nov  6 08:49:37 1994"}) {
    auto t = parseHTTPDate(s);
    ASSERT_TRUE(t) << s;
    EXPECT_EQ(formatHTTPDate(*t), want);
  }
  // Empty input, one word, a zone other than GMT, day 32 and an unknown month all give nothing.
  for (std::string s : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 PST",
                        "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Foo 1994 08:49:37 GMT"}) {
    EXPECT_FALSE(parseHTTPDate(s)) << s;
  }
}

}  // namespace
}  // namespace corvane::http
