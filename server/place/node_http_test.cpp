// Document nodes through a place's store: reads, listings and edits by node path, answered
// as the client sees them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/test_util.h"
#include "place/node_edit.h"
#include "place/node_read.h"
#include "store/disk_store.h"
#include "store/store_test_util.h"
#include "sync/blobs.h"

namespace corvane {
namespace {

using http::testing::FakeRequest;
using http::testing::RecordingWriter;
using store_testing::readFile;
using store_testing::TempDir;
using store_testing::writeFile;

// Two indented li children of one ul, so edits can be checked for keeping the indentation and
// newlines around the touched node.
const char* kPage = "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>\n";

class NodeHttp : public ::testing::Test {
 protected:
  // SetUp is called again before each edit case, so every write here overwrites whatever an
  // earlier case changed.
  void SetUp() override {
    writeFile(dir_ / "page.html", kPage);
    writeFile(dir_ / "tiny.html", "<p id=\"x\">Hi</p>");
    writeFile(dir_ / "site/theme.css", "a { b: c }\n\n.x { y: z }\n");
    // The explicit length of 12 keeps the trailing NUL bytes, which construction from a plain C
    // string would cut off; this binary file has no tree.
    writeFile(dir_ / "blob.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0", 12));
    // A real file whose name looks like a node step, so resolution must take it as the file rather
    // than as a step of "docs".
    writeFile(dir_ / "docs/p[0]", "a file named like a step");
  }

  // Answers `method` of `path` with `body`, as the dispatcher would hand it on.
  void edit(RecordingWriter& w, const std::string& method, const std::string& path,
            const std::string& body) {
    FakeRequest r(method, body);
    // Every edit case names a node path, so nodeEditAt must claim it; false would mean the path
    // was taken for a file.
    EXPECT_TRUE(nodeEditAt(w, r, disk_, path)) << path;
  }

  std::string file(const std::string& rel) { return readFile(dir_ / rel); }

  TempDir dir_;
  // dir_ is declared before disk_, so the folder exists by the time the store is built on it.
  diskStore disk_{dir_.path(), "k"};
};

TEST_F(NodeHttp, ReadServesTheNodeBytesWithTheDocumentType) {
  RecordingWriter w;
  FakeRequest r;
  ASSERT_TRUE(treeRead(w, r, disk_, "page.html/ul[0]/li[1]"));
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body(), "<li>b</li>");
  // The ETag is the git blob id of the node's own bytes, "<li>b</li>", not of the whole file.
  EXPECT_EQ(w.sent().get("ETag"), "\"" + blobID("<li>b</li>") + "\"");
  // rfind at position 0 checks that the type starts with "text/html", allowing a charset after it.
  EXPECT_EQ(w.sent().get("Content-Type").rfind("text/html", 0), 0u);

  // The same tag again: not modified.
  RecordingWriter again;
  FakeRequest cond;
  cond.headers.set("If-None-Match", w.sent().get("ETag"));
  ASSERT_TRUE(treeRead(again, cond, disk_, "page.html/ul[0]/li[1]"));
  EXPECT_EQ(again.status(), 304);
}

TEST_F(NodeHttp, ReadOfWhatIsNoNode) {
  // Paths that reach no node are still claimed and answered 404; only the file itself, the file
  // with a trailing slash and a file named like a step return false, so the file is served.
  struct Case {
    std::string path;
    bool handled;
  } cases[] = {
      {"page.html/ul[0]/li[2]", true},  // index out of range
      {"page.html/ol[0]", true},        // another name
      {"blob.bin/p[0]", true},          // no tree
      {"nowhere/p[0]", true},           // no prefix is a file
      {"page.html", false},             // the file itself
      {"page.html/", false},
      {"docs/p[0]", false},  // a file whose name looks like a step
  };
  for (const auto& c : cases) {
    RecordingWriter w;
    FakeRequest r;
    EXPECT_EQ(treeRead(w, r, disk_, c.path), c.handled) << c.path;
    if (c.handled) {
      EXPECT_EQ(w.status(), 404) << c.path;
    }
  }
}

TEST_F(NodeHttp, ListingOfADocument) {
  RecordingWriter w;
  FakeRequest r;
  ASSERT_TRUE(nodeListing(w, r, disk_, "tiny.html"));
  auto j = nlohmann::json::parse(w.body());
  ASSERT_EQ(j["rows"].size(), 1u);
  const auto& row = j["rows"][0];
  EXPECT_EQ(row["name"], "p[0]");
  // 16 is the byte length of the whole element "<p id=\"x\">Hi</p>", and the label joins the tag
  // name with its id.
  EXPECT_EQ(row["size"], 16);
  EXPECT_FALSE(row.contains("at"));
  EXPECT_EQ(row["id"], "067112c3b7cf94fc");
  EXPECT_EQ(row["label"], "p #x");

  RecordingWriter steps;
  ASSERT_TRUE(nodeListing(steps, r, disk_, "page.html/ul[0]"));
  j = nlohmann::json::parse(steps.body());
  ASSERT_EQ(j["rows"].size(), 2u);
  EXPECT_EQ(j["rows"][1]["name"], "li[1]");

  RecordingWriter nowhere;
  // Steps past the last node are still claimed, answered 404 rather than left to the folder
  // listing.
  ASSERT_TRUE(nodeListing(nowhere, r, disk_, "page.html/ul[0]/li[7]"));
  EXPECT_EQ(nowhere.status(), 404);
  EXPECT_EQ(nowhere.body(), "no such path\n");

  RecordingWriter binary;
  ASSERT_TRUE(nodeListing(binary, r, disk_, "blob.bin"));
  // A file with no tree lists as empty rows, not as 404.
  EXPECT_EQ(nlohmann::json::parse(binary.body())["rows"].size(), 0u);

  RecordingWriter folder;
  // A folder is no document, so the listing is left to the folder code.
  EXPECT_FALSE(nodeListing(folder, r, disk_, "site"));
}

TEST_F(NodeHttp, EditsAnswerEveryStatusAndKeepTheRestOfTheFile) {
  struct Case {
    std::string method, path, body;
    int status;
    std::string message;  // body of the answer
    // For a PUT, li[2] is one past the last child and appends a sibling with the same indentation,
    // while li[3] is 404; MOVE of li[0] to li[2] puts it after b; moving ul into its own child is
    // 404; a destination in another file, the file itself or a ".." path is 400.
    std::string file, after;
  } cases[] = {
      {"PUT", "page.html/ul[0]/li[0]", "<li>A</li>", 204, "", "page.html",
       "<ul>\n  <li>A</li>\n  <li>b</li>\n</ul>\n"},
      {"PUT", "page.html/ul[0]/li[2]", "<li>c</li>", 204, "", "page.html",
       "<ul>\n  <li>a</li>\n  <li>b</li>\n  <li>c</li>\n</ul>\n"},
      {"PUT", "page.html/ul[0]/li[3]", "<li>d</li>", 404, "no such path\n", "page.html", kPage},
      {"DELETE", "page.html/ul[0]/li[0]", "", 204, "", "page.html", "<ul>\n  <li>b</li>\n</ul>\n"},
      {"DELETE", "page.html/ul[0]/p[0]", "", 404, "no such path\n", "page.html", kPage},
      {"MOVE", "page.html/ul[0]/li[0]", "page.html/ul[0]/li[2]", 204, "", "page.html",
       "<ul>\n  <li>b</li>\n  <li>a</li>\n</ul>\n"},
      {"MOVE", "page.html/ul[0]", "page.html/ul[0]/li[1]", 404, "no such path\n", "page.html",
       kPage},
      {"MOVE", "page.html/ul[0]/li[0]", "tiny.html/p[1]", 400, "bad destination\n", "page.html",
       kPage},
      {"MOVE", "page.html/ul[0]/li[0]", "page.html", 400, "bad destination\n", "page.html", kPage},
      {"MOVE", "page.html/ul[0]/li[0]", "../x/p[0]", 400, "bad destination\n", "page.html", kPage},
      {"POST", "page.html/ul[0]/li[0]", "", 405, "method not allowed\n", "page.html", kPage},
      {"PUT", "missing.html/p[0]", "<p>x</p>", 404, "no such path\n", "", ""},
      {"DELETE", "site/theme.css/rule[1]", "", 204, "", "site/theme.css", "a { b: c }\n"},
  };
  for (const auto& c : cases) {
    SetUp();  // every case starts from the same files
    RecordingWriter w;
    edit(w, c.method, c.path, c.body);
    SCOPED_TRACE(c.method + " " + c.path);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.body(), c.message);
    // Cases with an empty file name skip the content check; the one such case is checked after the
    // loop to show that its failed PUT created no file.
    if (!c.file.empty()) {
      EXPECT_EQ(file(c.file), c.after);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.html"));
}

// A document whose nodes cannot be edited (extracted text, say) refuses every edit and stays.
TEST_F(NodeHttp, ReadOnlyDocumentRefusesEdits) {
  // editable is cleared only on this copy of the parsed document, so the store and later reads are
  // unaffected.
  NodeTarget t = *nodeAt(disk_, "page.html/ul[0]/li[0]");
  ASSERT_TRUE(t.doc);
  t.doc->editable = false;
  for (const char* method : {"PUT", "MOVE", "DELETE"}) {
    RecordingWriter w;
    // The body is a valid destination, so a MOVE would otherwise succeed, showing that the refusal
    // comes from editable alone.
    FakeRequest r(method, "page.html/ul[0]/li[1]");
    nodeEdit(w, r, disk_, t);
    EXPECT_EQ(w.status(), 405) << method;
    EXPECT_EQ(w.body(), "this document is read only\n") << method;
  }
  EXPECT_EQ(file("page.html"), kPage);
}

TEST_F(NodeHttp, EditOfAPathThatIsNoNodeGoesToTheFile) {
  for (const char* path : {"page.html", "docs/p[0]", "site"}) {
    RecordingWriter w;
    FakeRequest r("DELETE");
    EXPECT_FALSE(nodeEditAt(w, r, disk_, path)) << path;
    // Status 0 means nothing was written, leaving the answer wholly to the file handler.
    EXPECT_EQ(w.status(), 0) << path;
  }
}

}  // namespace
}  // namespace corvane
