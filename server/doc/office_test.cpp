// Office documents: hand-made archives for each rule, documents written by LibreOffice when it
// is installed, and the converter run for other documents.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/process.h"
#include "doc/docx_nodes.h"
#include "doc/node_roots.h"
#include "doc/sheet_test_util.h"
#include "doc/shelled_text.h"
#include "doc/xlsx_sheets.h"

namespace corvane::doc {
namespace {

using testing::haveProgram;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::zipOf;
using Rows = std::vector<std::vector<std::string>>;
namespace fs = std::filesystem;

// Binds the w prefix; with expat's namespace processing an unbound prefix is an XML error, even
// though the reader matches local names only.
const char* kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// An empty style leaves out pStyle; `numbered` adds list numbering at level 0 of list 1.
std::string para(const std::string& style, const std::string& runs, bool numbered = false) {
  std::string props;
  if (!style.empty()) props += "<w:pStyle w:val=\"" + style + "\"/>";
  if (numbered) props += "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
  return "<w:p><w:pPr>" + props + "</w:pPr>" + runs + "</w:p>";
}

std::string run(const std::string& text) { return "<w:r><w:t>" + text + "</w:t></w:r>"; }

// A minimal archive holding a content-types entry and word/document.xml wrapping `body`.
std::string docx(const std::string& body) {
  return zipOf({{"[Content_Types].xml", "<Types/>"},
                {"word/document.xml", std::string("<?xml version=\"1.0\"?><w:document ") + kW +
                                          "><w:body>" + body + "</w:body></w:document>"}});
}

// Covers the style-to-name mapping, the empty paragraph, the list paragraph, the unknown style,
// the break, the tab, and deleted and field text.
TEST(DocxNodes, ParagraphKindsAndText) {
  std::string body =
      para("Title", run("The title")) + para("Subtitle", run("Sub")) +
      para("Heading 2", run("  Part ") + run("two  ")) + para("Normal", run("Plain")) +
      para("", run("") + "<w:r/>") + para("ListParagraph", run("Item"), true) +
      para("heading7", run("Seven")) +
      para("", run("a") + "<w:r><w:br/><w:t>b</w:t><w:tab/><w:t>c</w:t></w:r>") +
      para("", "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>" +
                   std::string("<w:r><w:instrText>PAGE</w:instrText></w:r>") + run("kept"));
  auto got = docxNodes(docx(body));
  ASSERT_TRUE(got.has_value());
  // The empty paragraph adds nothing, "  Part " and "two  " join and are trimmed to "Part two",
  // the break becomes a newline inside its paragraph, the tab stays, and deleted and
  // field-instruction text is dropped.
  EXPECT_EQ(got->text, "The title\nSub\nPart two\nPlain\nItem\nSeven\na\nb\tc\nkept\n");
  std::vector<std::string> names;
  for (const auto& p : got->paragraphs) {
    names.push_back(p.name);
    // Each paragraph's end index falls on its terminating newline, also for the paragraph holding
    // a break.
    EXPECT_EQ(got->text[p.end], '\n');
  }
  // Eight names for nine paragraphs since the empty one is left out; "heading7" maps to a plain
  // "p".
  EXPECT_EQ(names, (std::vector<std::string>{"h1", "h2", "h2", "p", "li", "p", "p", "p"}));
  const DocxParagraph& part = got->paragraphs[2];
  EXPECT_EQ(got->text.substr(part.start, part.end - part.start), "Part two");

  std::string_view source;
  // docxForest takes over the text and points `source` into it.
  DocForest forest = docxForest(std::move(*got), source);
  EXPECT_EQ(source, "The title\nSub\nPart two\nPlain\nItem\nSeven\na\nb\tc\nkept\n");
  ASSERT_EQ(forest.size(), 8u);
  EXPECT_EQ(forest[2].name, "h2");
  EXPECT_EQ(forest[2].text, "Part two");
  EXPECT_EQ(source.substr(forest[2].start, forest[2].end - forest[2].start), "Part two");
  // Paragraphs are leaves: inner equals end and there are no kids.
  EXPECT_EQ(forest[2].inner, forest[2].end);
  EXPECT_TRUE(forest[2].kids.empty());
}

TEST(DocxNodes, ListedReadOnlyByNodeRoots) {
  DocRoots d =
      nodeRoots("notes/report.docx", docx(para("Heading 1", run("Plan")) + para("", run("Go"))));
  ASSERT_TRUE(d.ok);
  EXPECT_FALSE(d.editable);
  EXPECT_EQ(d.source, "Plan\nGo\n");
  ASSERT_EQ(d.roots.size(), 2u);
  EXPECT_EQ(d.roots[0].name, "h1");
  // Data that is not an archive gives a result that is not ok.
  EXPECT_FALSE(nodeRoots("x.docx", "not a zip").ok);
}

TEST(DocxNodes, ForeignDataAndXmlErrors) {
  // Both non-archive data and an archive without word/document.xml report kNotFound.
  EXPECT_TRUE(docxNodes("not a zip").error().is(Errc::kNotFound));
  EXPECT_TRUE(docxNodes(zipOf({{"word/other.xml", "<a/>"}})).error().is(Errc::kNotFound));
  // An XML error ends the text with what was read before it.
  auto cut = docxNodes(docx(para("", run("first")) + "<w:p><w:t>x</w:q>"));
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->text, "first\n");
}

TEST(DocxNodes, ABombFailsCleanly) {
  // One run of 2 MiB of a single repeated byte, which compresses to little.
  std::string huge = para("", run(std::string(2 << 20, 'a')));
  // With a 1 MiB budget, inflating the document part runs out and gives kBadInput; the same
  // archive fits 4 MiB.
  auto got = docxNodes(docx(huge), 1 << 20);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is(Errc::kBadInput));
  EXPECT_TRUE(docxNodes(docx(huge), 4 << 20).has_value());
}

std::string workbook(const std::string& sheets) {
  return "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets>" +
         sheets + "</sheets></workbook>";
}

std::string rels(const std::string& items) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         items + "</Relationships>";
}

// Uses an x prefix, so the sheet reader can only succeed by matching local names.
std::string worksheet(const std::string& rows) {
  return "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<x:sheetData>" +
         rows + "</x:sheetData></x:worksheet>";
}

// One workbook whose four sheets cover a resolved sheet, a missing part, an unknown relationship
// id, and an absolute target naming the first sheet again.
TEST(XlsxSheets, CellsStringsAndSheets) {
  std::string strings =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<si><t>zero</t></si><si><t>one</t></si><si><r><t>t</t></r><r><t>wo</t></r></si>"
      "<si><t/></si><si><t>four</t><rPh><t>ph</t></rPh></si></sst>";
  std::string sheet1 = worksheet(
      "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"C1\"><x:v>3.5</x:v></x:c>"
      "<x:c r=\"D1\" t=\"b\"><x:v>1</x:v></x:c>"
      "<x:c r=\"E1\"><x:f>SUM(A1:C1)</x:f><x:v>7</x:v></x:c></x:row>"
      "<x:row r=\"3\"><x:c r=\"B3\" t=\"s\"><x:v>4</x:v></x:c></x:row>"
      "<x:row><x:c r=\"A4\" t=\"s\"><x:v>99</x:v></x:c>"
      "<x:c r=\"B4\" t=\"inlineStr\"><x:is><x:t>inline</x:t></x:is></x:c>"
      "<x:c r=\"B4\"><x:v>replaced</x:v></x:c></x:row>"
      "<x:row><x:c r=\"b5\"><x:v>lower</x:v></x:c><x:c><x:v>none</x:v></x:c>"
      "<x:c r=\"ZZZZZZZZZZZZZZZZZZZZ5\"><x:v>far</x:v></x:c></x:row>");
  std::string data = zipOf({
      {"xl/workbook.xml", workbook("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                                   "<sheet name=\"Missing\" sheetId=\"2\" r:id=\"rId2\"/>"
                                   "<sheet name=\"Unknown\" sheetId=\"3\" r:id=\"rId9\"/>"
                                   "<sheet name=\"Again\" sheetId=\"4\" r:id=\"rId3\"/>")},
      {"xl/_rels/workbook.xml.rels",
       rels("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
            "<Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/>"
            "<Relationship Id=\"rId3\" Target=\"/xl/worksheets/sheet1.xml\"/>")},
      {"xl/sharedStrings.xml", strings},
      {"xl/worksheets/sheet1.xml", sheet1},
  });
  // The four sheets are all listed, even those whose parts cannot be read.
  auto got = xlsxSheets(data);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 4u);
  std::vector<std::string> far(kXlsxLastColumn + 1);
  far[0] = "none";
  far[kXlsxLastColumn] = "far";
  // Row 1: shared string 0, an absent B1 as "", a number, a boolean as "1", and a formula's cached
  // value. Absent row 2 yields no row, so row 3 comes second and holds shared string 4 with its
  // phonetic text appended. Row 4: out-of-range index 99 stays as text, and the second B4 replaces
  // the first. The last row keeps only "none" in the first column and "far" in the last, and pads
  // the rest with "".
  Rows want{{"zero", "", "3.5", "1", "7"}, {"", "fourph"}, {"99", "replaced"}, far};
  EXPECT_EQ((*got)[0].name, "Data");
  EXPECT_EQ((*got)[0].rows, want);
  EXPECT_EQ((*got)[1].name, "Missing");
  EXPECT_TRUE((*got)[1].rows.empty());
  // Sheet "Unknown" has a relationship id with no target, so it gets no rows.
  EXPECT_TRUE((*got)[2].rows.empty());
  EXPECT_EQ((*got)[3].name, "Again");
  // The absolute target "/xl/…" resolves to the same part as the relative "worksheets/…".
  EXPECT_EQ((*got)[3].rows, want);
}

// Also shows a relative target resolving under xl/ and a sheet element with no sheetId.
TEST(XlsxSheets, WithoutSharedStringsIndicesStay) {
  std::string data =
      zipOf({{"xl/workbook.xml", workbook("<sheet name=\"S\" r:id=\"a\"/>")},
             {"xl/_rels/workbook.xml.rels", rels("<Relationship Id=\"a\" Target=\"s.xml\"/>")},
             {"xl/s.xml", worksheet("<x:row><x:c r=\"A1\" t=\"s\"><x:v>2</x:v></x:c></x:row>")}});
  auto got = xlsxSheets(data);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  // With no shared-strings part, the index "2" is kept as the cell text.
  EXPECT_EQ(got->at(0).rows, (Rows{{"2"}}));
}

TEST(XlsxSheets, ForeignDataGivesNoSheets) {
  // Data that is not a readable archive, empty data, and an archive without a workbook each give
  // an empty list, not an error.
  for (const std::string& data :
       {std::string("PK\x03\x04 not really"), std::string(), zipOf({{"xl/other.xml", "<a/>"}})}) {
    auto got = xlsxSheets(data);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->empty());
  }
}

TEST(XlsxSheets, InflationAndPaddingAreBounded) {
  // Both sheets name relationship "a", so the same part is read twice against one budget.
  auto book = [](const std::string& sheet) {
    return zipOf({{"xl/workbook.xml", workbook("<sheet name=\"S\" r:id=\"a\"/>"
                                               "<sheet name=\"T\" r:id=\"a\"/>")},
                  {"xl/_rels/workbook.xml.rels", rels("<Relationship Id=\"a\" Target=\"s.xml\"/>")},
                  {"xl/s.xml", worksheet(sheet)}});
  };
  // Many bytes inflated from few.
  std::string big = "<x:row><x:c><x:v>" + std::string(3 << 20, '7') + "</x:v></x:c></x:row>";
  // 3 MiB of digits inflated against a 2 MiB budget gives kBadInput.
  auto got = xlsxSheets(book(big), 2 << 20);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is(Errc::kBadInput));
  // Few bytes per cell, each padding its row out to the last column.
  std::string wide;
  // Twenty small rows, each with a single cell in the last column, so every row is padded to full
  // width.
  for (int i = 0; i < 20; ++i) wide += "<x:row><x:c r=\"XFD1\"/></x:row>";
  // The padded rows, not the inflated bytes, exhaust the 4 MiB budget.
  got = xlsxSheets(book(wide), 4 << 20);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is(Errc::kBadInput));
  // The same sheets fit a larger budget, and both sheets hold the rows.
  got = xlsxSheets(book(wide), 64 << 20);
  ASSERT_TRUE(got.has_value());
  // Twenty rows come out although each cell names row 1: a row is made for each row element.
  EXPECT_EQ(got->at(1).rows.size(), 20u);
}

// Documents written by a real office suite, from sources made here.
class OfficeSuite : public ::testing::Test {
 protected:
  // Skips the test unless a program named soffice is on PATH.
  void SetUp() override {
    if (!haveProgram("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  }
  // Writes `source` into the temp directory and converts it with a profile inside that directory.
  // It reads back the file named by the source's stem plus the part of `to` before ':'; "docx:MS
  // Word 2007 XML" gives "page.docx".
  std::string convert(const std::string& source, const std::string& text, const std::string& to) {
    writeFile(dir_ / source, text);
    ProcessSpec spec;
    spec.argv = {"soffice",      "--headless",
                 "--norestore",  "-env:UserInstallation=file://" + dir_.path() + "/profile",
                 "--convert-to", to,
                 "--outdir",     dir_.path(),
                 dir_ / source};
    // Conversion can take long on a cold start; 120 seconds bounds it.
    spec.timeout = std::chrono::seconds(120);
    EXPECT_TRUE(runOutput(spec).has_value());
    std::string stem = source.substr(0, source.rfind('.'));
    return readFile(dir_ / (stem + "." + to.substr(0, to.find(':'))));
  }
  TempDir dir_;
};

// The empty <p> yields no paragraph, the entity arrives decoded as "&", and the list item becomes
// "li".
TEST_F(OfficeSuite, WordDocumentFromHtml) {
  std::string data = convert("page.html",
                             "<html><body><h1>Heading one</h1><h2>Heading two</h2>"
                             "<p>A plain paragraph.</p><ul><li>First item</li></ul>"
                             "<p></p><p>Last &amp; final</p></body></html>",
                             "docx:MS Word 2007 XML");
  auto got = docxNodes(data);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->text, "Heading one\nHeading two\nA plain paragraph.\nFirst item\nLast & final\n");
  std::vector<std::string> names;
  for (const auto& p : got->paragraphs) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"h1", "h2", "p", "li", "p"}));
}

// TRUE is stored as a boolean and read back as "1"; a trailing empty cell leaves its row shorter,
// while a middle one stays "".
TEST_F(OfficeSuite, SpreadsheetFromCsv) {
  std::string data = convert("table.csv", "name,count,ok\nalpha,3,TRUE\n,2.5,\nlast,,x\n",
                             "xlsx:Calc MS Excel 2007 XML");
  auto got = xlsxSheets(data);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  Rows want{{"name", "count", "ok"}, {"alpha", "3", "1"}, {"", "2.5"}, {"last", "", "x"}};
  EXPECT_EQ(got->at(0).rows, want);
}

// Converters are found on PATH; these tests put stand-ins there that record how they were run.
class ShelledText : public ::testing::Test {
 protected:
  // PATH holds only the test's bin directory, so only tools written by tool() are found. TMPDIR
  // points into the temp directory so scratchGone can see leftover scratch files.
  void SetUp() override {
    const char* path = getenv("PATH");
    oldPath_ = path ? path : "";
    fs::create_directories(dir_ / "bin");
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    fs::create_directories(dir_ / "tmp");
  }
  // Restores the saved PATH; TMPDIR is removed rather than restored.
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("TMPDIR");
  }
  // Each script resets its own PATH to the system directories, so commands such as cat work while
  // the test's PATH holds only bin.
  void tool(const std::string& name, const std::string& script) {
    std::string p = dir_ / ("bin/" + name);
    writeFile(p, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + script);
    ::chmod(p.c_str(), 0755);
  }
  // True when shelledText removed every scratch file it made.
  bool scratchGone() { return fs::is_empty(dir_ / "tmp"); }
  TempDir dir_;
  std::string oldPath_;
};

TEST_F(ShelledText, NoConverterGivesNoText) {
  // No converter on PATH gives empty text.
  EXPECT_EQ(shelledText("a/b.odt", "data"), "");
  EXPECT_TRUE(scratchGone());
}

TEST_F(ShelledText, PandocGetsTheFileAsAnArgument) {
  // The script exits 3 unless its last argument ends in .odt; otherwise it prints its arguments
  // joined by '|', then the file's contents.
  tool("pandoc",
       "last=''; for a; do last=$a; done\n"
       "case \"$last\" in *.odt) ;; *) exit 3;; esac\n"
       "printf 'args:'; printf '%s|' \"$@\"; cat \"$last\"\n");
  // Both the path and the data contain shell syntax; the checks below show they reach the
  // converter as plain bytes.
  std::string text = shelledText("docs/it's $(x).odt", "body; rm -rf /");
  // The options come before "--", and the scratch file is the last argument.
  EXPECT_NE(text.find("args:--to|plain|--wrap|none|--|"), std::string::npos) << text;
  EXPECT_NE(text.find("body; rm -rf /"), std::string::npos);
  EXPECT_TRUE(scratchGone());
}

TEST_F(ShelledText, OfficeConvertsWhatPandocDoesNot) {
  tool("pandoc", "exit 1\n");
  // Writes <outdir>/<stem>.txt the way LibreOffice does.
  tool("soffice",
       "out=''; prev=''; for a; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; last=$a; done\n"
       "stem=$(basename \"$last\"); stem=${stem%.*}\n"
       "{ printf 'converted '; cat \"$last\"; } > \"$out/$stem.txt\"\n");
  EXPECT_EQ(shelledText("x.doc", "old"), "converted old");
  // For .odt the first converter is tried, fails, and the next one runs.
  EXPECT_EQ(shelledText("x.odt", "new"), "converted new");  // pandoc failed: the next converter
  EXPECT_TRUE(scratchGone());
  tool("soffice", "exit 2\n");
  // With every converter failing, the result is empty.
  EXPECT_EQ(shelledText("x.doc", "old"), "");
}

}  // namespace
}  // namespace corvane::doc
