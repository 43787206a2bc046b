// Representations of files: which requests get one, and what "text" and "sheets" answer.
#include "place/represent.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/process.h"
#include "doc/sheet_test_util.h"
#include "http/test_util.h"
#include "store/disk_store.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using http::testing::FakeRequest;
using http::testing::RecordingWriter;

using doc::testing::zipOf;

// Builds a minimal word-processing archive whose one paragraph holds `text`. The "text" form
// returns that paragraph with a trailing newline.
std::string docx(const std::string& text) {
  return zipOf({{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>" + text +
                                          "</w:t></w:r></w:p></w:body></w:document>"}});
}

// A workbook whose one sheet name holds an escaped "<" and whose only cell is B1. The JSON must
// therefore carry the unescaped name and pad column A with "".
std::string xlsx() {
  return zipOf({{"xl/workbook.xml",
                 "<workbook><sheets><sheet name=\"S&lt;1\" id=\"r\"/></sheets>"
                 "</workbook>"},
                {"xl/_rels/workbook.xml.rels",
                 "<Relationships><Relationship Id=\"r\" Target=\"s.xml\"/></Relationships>"},
                {"xl/s.xml",
                 "<worksheet><sheetData><row><c r=\"B1\" t=\"inlineStr\"><is><t>x</t>"
                 "</is></c></row></sheetData></worksheet>"}});
}

class Represent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-represent-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
    // The empty file must exist before sqlite3 runs against it. The setup fails unless the sqlite3
    // command can be run.
    put("notes.db", "");
    ProcessSpec spec;
    spec.argv = {"sqlite3", dir_ + "/notes.db"};
    spec.input =
        "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
        "INSERT INTO notes(body) VALUES ('a <b>');";
    ASSERT_TRUE(runOutput(spec).has_value());
    put("letter.docx", docx("Dear reader"));
    put("book.xlsx", xlsx());
    // The name ends in ".db" but the bytes lack the SQLite magic, so the spreadsheet reader takes
    // it and answers an empty list.
    put("fake.db", "not a database at all");
    put("readme.md", "# Title\nplain text\n");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  struct Answer {
    bool handled;
    int status;
    std::string type;
    std::string body;
  };
  // Each call builds a fresh disk store over the temp folder. An empty `accept` leaves the header
  // unset, so no representation is asked for.
  Answer get(const std::string& path, const std::string& accept) {
    diskStore tree(dir_, "test");
    FakeRequest r;
    if (!accept.empty()) r.headers.set("Accept", accept);
    RecordingWriter w;
    bool handled = treeAs(w, r, tree, path);
    return {handled, w.status(), w.sent().get("Content-Type"), w.body()};
  }

  std::string dir_;
};

TEST_F(Represent, WhichRequestsGetARepresentation) {
  struct Case {
    std::string path, accept;
    bool handled;
    std::string type;
    std::string body;
  } cases[] = {
      {"letter.docx", "text/plain", true, "text/plain; charset=utf-8", "Dear reader\n"},
      {"readme.md", "text/plain, */*", true, "text/plain; charset=utf-8", "# Title\nplain text\n"},
      {"notes.db", "application/json", true, "application/json",
       "[{\"name\":\"notes\",\"rows\":[[\"id\",\"body\"],[\"1\",\"a \\u003cb\\u003e\"]]}]\n"},
      {"book.xlsx", "text/html, application/json", true, "application/json",
       "[{\"name\":\"S\\u003c1\",\"rows\":[[\"\",\"x\"]]}]\n"},
      {"fake.db", "application/json", true, "application/json", "[]\n"},
      {"readme.md", "application/json", false, "", ""},
      {"notes.db", "text/html", false, "", ""},
      {"notes.db", "", false, "", ""},
      {"missing.db", "application/json", false, "", ""},
      {"missing.docx", "text/plain", false, "", ""},
  };
  for (const auto& c : cases) {
    Answer a = get(c.path, c.accept);
    SCOPED_TRACE(c.path + " accept " + c.accept);
    EXPECT_EQ(a.handled, c.handled);
    // A request that gets no representation must leave the writer untouched, which the recording
    // writer reports as status 0.
    EXPECT_EQ(a.status, c.handled ? 200 : 0);
    EXPECT_EQ(a.type, c.type);
    EXPECT_EQ(a.body, c.body);
  }
}

TEST(ServeAs, UnknownRepresentation) {
  RecordingWriter w;
  // The name is checked before the bytes, so even data that starts with the SQLite magic gets 400.
  serveAs(w, "pdf", "a.db", "SQLite format 3");
  EXPECT_EQ(w.status(), 400);
  EXPECT_EQ(w.body(), "unknown representation\n");
}

TEST(ServeAs, ADocumentThatInflatesTooFarFailsClearly) {
  // Megabytes of one byte deflate to a few kilobytes.
  std::string text(size_t(130) << 20, 'a');
  std::string bomb = docx(text);
  // Frees the 130 MiB text before serving, so only the compressed copy and what the reader
  // inflates stay in memory.
  text.clear();
  text.shrink_to_fit();
  ASSERT_LT(bomb.size(), size_t(1) << 20);
  RecordingWriter w;
  serveAs(w, "text", "bomb.docx", bomb);
  EXPECT_EQ(w.status(), 422);
  EXPECT_NE(w.body().find("read limit"), std::string::npos);
}

}  // namespace
}  // namespace corvane
