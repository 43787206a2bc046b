// Small pure pieces of place serving: the frame wrapper, address paths, changed folders.
#include <gtest/gtest.h>

#include "http/test_util.h"
#include "place/hushed_page.h"
#include "place/serve_place.h"
#include "place/tree_edit.h"

namespace corvane {
namespace {

using http::testing::RecordingWriter;

// The offset just past the doctype's ">", found case-insensitively after leading whitespace, e.g.
// two spaces plus the 15 bytes of "<!doctype html>" give 17; it is 0 when there is no doctype,
// when it is unclosed, or when it lies beyond the first bytes examined.
TEST(AfterDoctype, FindsTheEndOfTheDoctypeWithinTheFirstBytes) {
  struct Case {
    std::string head;
    size_t want;
  } cases[] = {
      {"<!DOCTYPE html><p>x", 15},
      {"  <!doctype html>\n<p>", 17},
      {"<p>no doctype</p>", 0},
      {"<!doctype html", 0},
      {std::string(600, ' ') + "<!doctype html>", 0},
      {std::string(400, ' ') + "<!doctype" + std::string(200, ' ') + ">", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(afterDoctype(c.head), c.want) << c.head.substr(0, 40);
}

// The script goes right after the doctype, the ETag gets "+hush" because the body differs from the
// stored one, and Content-Length is dropped because the body grows; later writes pass through
// unchanged.
TEST(HushedPage, InsertsTheScriptAfterTheDoctypeAndMarksTheTag) {
  RecordingWriter out;
  hushedPage w(out);
  w.header().set("Content-Type", "text/html; charset=utf-8");
  w.header().set("Content-Length", "24");
  w.header().set("ETag", "\"abc\"");
  w.writeHeader(200);
  EXPECT_EQ(w.write("<!doctype html><p>hi</p>"), true);
  w.write("<p>more</p>");
  EXPECT_EQ(out.body(), "<!doctype html><script src=\"/hush.js\"></script><p>hi</p><p>more</p>");
  EXPECT_EQ(out.sent().get("ETag"), "\"abc+hush\"");
  EXPECT_FALSE(out.sent().has("Content-Length"));
}

TEST(HushedPage, LeavesOtherAnswersAsTheyAre) {
  struct Case {
    int status;
    std::string type;
    std::string tag, wantTag;
  } cases[] = {
      {304, "text/html", "\"t\"", "\"t+hush\""},
      {206, "text/html", "W/\"t\"", "W/\"t+hush\""},
      {200, "text/plain", "", ""},
      {404, "text/html", "", ""},
  };
  // 304 and 206 pages pass their body through but still mark the tag, keeping a weak "W/" prefix;
  // plain text and a 404 are left entirely alone, Content-Length included.
  for (const auto& c : cases) {
    RecordingWriter out;
    hushedPage w(out);
    w.header().set("Content-Type", c.type);
    w.header().set("Content-Length", "4");
    if (!c.tag.empty()) w.header().set("ETag", c.tag);
    w.writeHeader(c.status);
    w.write("<!do");
    EXPECT_EQ(out.body(), "<!do") << c.status;
    EXPECT_EQ(out.sent().get("ETag"), c.wantTag);
    EXPECT_EQ(out.sent().get("Content-Length"), "4");
  }
  // A body without an announced status is never a page.
  RecordingWriter out;
  // No writeHeader call comes before the write, so the script is not inserted.
  hushedPage w(out);
  w.header().set("Content-Type", "text/html");
  w.write("<!doctype html>");
  EXPECT_EQ(out.body(), "<!doctype html>");
}

TEST(HushedPage, PageWithoutDoctypeStartsWithTheScript) {
  RecordingWriter out;
  hushedPage w(out);
  w.header().set("Content-Type", "text/html");
  w.writeHeader(200);
  w.write("<p>x</p>");
  // Without a doctype the insertion point is offset 0.
  EXPECT_EQ(out.body(), std::string(kHushScript) + "<p>x</p>");
}

TEST(AtAddress, SplitsAddressesAndLeavesOtherPaths) {
  struct Case {
    std::string path;
    bool ok;
    std::string address, rest;
  } cases[] = {
      {"@log", true, "@log", ""},
      {"/@ann/notes/a.md", true, "@ann", "notes/a.md"},
      {"@ann", true, "@ann", ""},
      {"explore", true, "/explore", ""},
      {"explore/x/y", true, "/explore", "x/y"},
      {"explorer", false, "", ""},
      {"a/@b", false, "", ""},
      {"", false, "", ""},
      {"//@x", false, "", ""},
  };
  // An "@" segment first, with or without a leading slash, is the address; "explore" is taken as
  // the address "/explore", while "explorer", an "@" below the first segment, an empty path and a
  // double slash are refused.
  for (const auto& c : cases) {
    auto a = atAddress(c.path);
    ASSERT_EQ(a.has_value(), c.ok) << c.path;
    if (!a) continue;
    EXPECT_EQ(a->address, c.address) << c.path;
    EXPECT_EQ(a->rest, c.rest) << c.path;
  }
}

TEST(DirsOf, ListsEveryFolderAndItsAncestorsOnceInByteOrder) {
  // Every folder holding a path and each of its ancestors, with "" as the root, appears once;
  // "./y" and "/z" count as top-level, and byte order puts "B" before "a".
  EXPECT_EQ(dirsOf({"a/b/c.txt", "a/d.txt"}), (std::vector<std::string>{"", "a", "a/b"}));
  EXPECT_EQ(dirsOf({"x", "./y", "/z"}), (std::vector<std::string>{""}));
  EXPECT_EQ(dirsOf({"B/x", "a/x"}), (std::vector<std::string>{"", "B", "a"}));
  EXPECT_TRUE(dirsOf({}).empty());
}

}  // namespace
}  // namespace corvane
