/*
 * Checks nodeRoots against a table of paths and data (ok, editable, root count, and source equal
 * to the input), checks that offsets count from the file's first byte, and checks the extension
 * and markup helpers.
 */
#include "doc/node_roots.h"

#include <gtest/gtest.h>

namespace corvane::doc {
namespace {

using namespace std::string_literals;

TEST(NodeRoots, ByExtension) {
  struct Case {
    const char* path;
    std::string data;
    bool ok;
    bool editable;
    // The number of top-level nodes expected.
    size_t roots;
  } cases[] = {
      {"a/theme.CSS", "a{} b{}", true, true, 2},
      {"index.html", "<p>a</p>", true, true, 1},
      {"x.htm", "<p>a</p>", true, true, 1},
      {"logo.svg", "<svg><g/></svg>", true, true, 1},
      {"notes.txt", "<p>a</p>", true, true, 1},
      {"notes.md", "# a", true, true, 1},
      {"package.json", "{}", true, true, 1},
      {"Info.plist", "{}", true, true, 1},
      {"report.docx", "PK\x03\x04", false, false, 0},
      // Decided by content.
      {"page", "\xEF\xBB\xBF \r\n\t<!DOCTYPE html><p>a</p>", true, true, 1},
      {"dir.v2/page", "<?xml version=\"1.0\"?><svg/>", true, true, 1},
      {"app.conf", "<div>x</div>", true, true, 1},
      {"app.conf", "name = value\n", true, true, 1},
      {"blob.bin", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, false, false, 0},
      {"blob.bin", "a\0b"s, false, false, 0},
  };
  for (const Case& c : cases) {
    const std::string& data = c.data;
    // nodeRoots takes its string by value, so `data` is copied here and stays available for
    // comparing the source.
    DocRoots d = nodeRoots(c.path, data);
    EXPECT_EQ(d.ok, c.ok) << c.path;
    EXPECT_EQ(d.editable, c.editable) << c.path;
    EXPECT_EQ(d.roots.size(), c.roots) << c.path;
    // A result that is not ok carries no source, so the source is compared only when ok.
    if (d.ok) {
      EXPECT_EQ(d.source, data) << c.path;
    }
  }
}

TEST(NodeRoots, OffsetsCountInTheWholeFile) {
  std::string data = "\n\n<div>x</div>";
  DocRoots d = nodeRoots("page", data);
  ASSERT_EQ(d.roots.size(), 1u);
  // The two newlines are skipped only for sniffing; the div still starts at offset 2 of the whole
  // file.
  EXPECT_EQ(d.roots[0].start, 2u);
}

TEST(NodeRoots, Helpers) {
  EXPECT_EQ(docExtension("a/b.Tar.GZ"), ".gz");
  EXPECT_EQ(docExtension("a.d/README"), "");
  EXPECT_EQ(docExtension(".htaccess"), ".htaccess");
  EXPECT_TRUE(htmlShaped("<a"));
  EXPECT_TRUE(htmlShaped("<?"));
  EXPECT_TRUE(htmlShaped("<!DocType html"));
  EXPECT_FALSE(htmlShaped("<"));
  // Starts with "<!" but is not a doctype, so it is not markup by this test.
  EXPECT_FALSE(htmlShaped("<!-- x -->"));
  EXPECT_FALSE(htmlShaped("<1"));
  EXPECT_FALSE(htmlShaped(" <a"));
}

}  // namespace
}  // namespace corvane::doc
