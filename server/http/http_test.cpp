/*
 * Unit tests for the header map, the escaping and query helpers, the error and redirect answers,
 * and the event-stream writer. Answers are checked through a recording writer and a fake request
 * from the test utilities, so no socket is opened.
 */
#include "http/http.h"

#include <gtest/gtest.h>

#include "http/sse.h"
#include "http/test_util.h"

namespace corvane::http {
namespace {

TEST(HeaderMap, CaseInsensitiveNamesInOrder) {
  HeaderMap h;
  h.add("Set-Cookie", "a=1");
  h.add("set-cookie", "b=2");
  h.add("X-One", "1");
  EXPECT_EQ(h.get("SET-COOKIE"), "a=1");
  EXPECT_TRUE(h.has("x-one"));
  EXPECT_EQ(h.get("missing"), "");
  // set replaces both Set-Cookie fields and appends the new one, which leaves X-One first of two
  // fields.
  h.set("SET-cookie", "c=3");
  ASSERT_EQ(h.all().size(), 2u);
  EXPECT_EQ(h.all()[0].first, "X-One");
  EXPECT_EQ(h.get("set-cookie"), "c=3");
  h.del("x-ONE");
  EXPECT_FALSE(h.has("X-One"));
}

TEST(Escapes, DecodeEscapeAndQueries) {
  struct Decode {
    std::string in, out;
    bool ok;
  };
  // The output is compared only for rows that decode; failing rows just check ok is false.
  for (const Decode& d : std::vector<Decode>{{"a%20b", "a b", true},
                                             {"a+b", "a+b", true},
                                             {"%2f%2F", "//", true},
                                             {"%e2%82%ac", "\xe2\x82\xac", true},
                                             {"bad%", "", false},
                                             {"bad%2", "", false},
                                             {"bad%zz", "", false}}) {
    // The "a+b" row shows percentDecode leaves "+" alone, unlike parseQuery.
    auto [out, ok] = percentDecode(d.in);
    EXPECT_EQ(ok, d.ok) << d.in;
    if (ok) {
      EXPECT_EQ(out, d.out) << d.in;
    }
  }
  EXPECT_EQ(escapePath("a b/c?d#e%f~g.h_i-j"), "a%20b/c%3Fd%23e%25f~g.h_i-j");
  EXPECT_EQ(escapePath("\xe2\x82\xac"), "%E2%82%AC");
  // Traced: "c" gives ("c",""), "=e" gives ("","e"), "bad=%zz" is dropped for its bad escape,
  // "%3D" decodes to "=", and the empty parts from "&&" add nothing.
  auto q = parseQuery("a=1&b=x+y&c&=e&bad=%zz&d=%3D&&");
  std::vector<std::pair<std::string, std::string>> want = {
      {"a", "1"}, {"b", "x y"}, {"c", ""}, {"", "e"}, {"d", "="}};
  EXPECT_EQ(q, want);
}

TEST(Answers, ErrorAndRedirect) {
  testing::RecordingWriter w;
  // A length set beforehand shows that writeError removes it rather than sending a stale one.
  w.header().set("Content-Length", "999");
  writeError(w, 404, "no such path");
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(w.body(), "no such path\n");
  EXPECT_EQ(w.sent().get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.sent().get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(w.sent().has("Content-Length"));

  struct Case {
    std::string path, location, want;
  };
  // The cases cover an absolute path, a sibling of the last segment, a relative path with a query
  // under a folder, and a URL with a scheme that passes untouched.
  for (const Case& c : std::vector<Case>{{"/a/b", "/x", "/x"},
                                         {"/a/b", "c", "/a/c"},
                                         {"/a/", "c?x=1", "/a/c?x=1"},
                                         {"/a/b", "https://e.example/", "https://e.example/"}}) {
    testing::FakeRequest r;
    r.rawPath = c.path;
    testing::RecordingWriter rw;
    redirect(rw, r, c.location);
    EXPECT_EQ(rw.status(), 301);
    EXPECT_EQ(rw.sent().get("Location"), c.want);
  }
  testing::FakeRequest r;
  testing::RecordingWriter rw;
  // An explicit status is passed through to the writer instead of the 301 default.
  redirect(rw, r, "/y", 307);
  EXPECT_EQ(rw.status(), 307);
}

TEST(EventStream, RecordsCannotBeSplitByTheirData) {
  testing::RecordingWriter w;
  // A header the handler set before the stream starts must survive startEventStream.
  w.header().set("Connection", "keep-alive");
  ASSERT_TRUE(startEventStream(w));
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.sent().get("Content-Type"), "text/event-stream");
  EXPECT_EQ(w.sent().get("Cache-Control"), "no-cache");
  EXPECT_EQ(w.sent().get("Connection"), "keep-alive");
  writeEvent(w, "{\"type\":\"connected\",\"seq\":3}");
  // The data holds "\n\n" and "\r\n"; the expected body shows each line becoming its own "data: "
  // line, so the embedded "data: forged" cannot begin a record of its own.
  writeEvent(w, "one\n\ndata: forged\r\nthree");
  writeEventComment(w, "hb");
  EXPECT_EQ(w.body(),
            "data: {\"type\":\"connected\",\"seq\":3}\n\n"
            "data: one\ndata: \ndata: data: forged\ndata: three\n\n"
            ":hb\n\n");
}

}  // namespace
}  // namespace corvane::http
