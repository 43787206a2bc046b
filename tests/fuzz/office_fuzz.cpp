// libFuzzer target: the office readers. The input is read twice: as an archive itself, and as
// XML parts separated by NUL bytes that are packed into an archive here (so the fuzzer reaches
// the XML readers without having to forge ZIP checksums).
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doc/docx_nodes.h"
#include "doc/xlsx_sheets.h"
#include "fuzz_check.h"

namespace {

// Passed as the size budget to both readers; 1 << 20 is 1048576.
constexpr size_t kBudget = size_t(1) << 20;

// Builds an in-memory ZIP with each named part stored uncompressed and returns its bytes.
// zip_source_keep lets the buffer source outlive zip_close, which writes the archive into it; the
// source is then reopened, sized by seeking to its end, and read back whole.
std::string packed(const std::vector<std::pair<const char*, std::string_view>>& parts) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  for (const auto& [name, bytes] : parts) {
    zip_int64_t i = zip_file_add(z, name, zip_source_buffer(z, bytes.data(), bytes.size(), 0), 0);
    zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
  }
  zip_close(z);
  std::string out;
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  out.resize(size_t(zip_source_tell(src)));
  zip_source_seek(src, 0, SEEK_SET);
  zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

void check(std::string_view archive) {
  using namespace corvane::doc;
  // The paragraphs must tile the text, each followed by exactly one line feed. For text "ab\ncd\n"
  // the paragraphs are (0,2) and (3,5), and `at` ends at 6, the text's size.
  if (auto doc = docxNodes(archive, kBudget)) {
    size_t at = 0;
    for (const DocxParagraph& p : doc->paragraphs) {
      fuzzRequire(at <= p.start && p.start < p.end && p.end < doc->text.size(),
                  "paragraphs in order inside the text");
      fuzzRequire(doc->text[p.end] == '\n', "a line feed after each paragraph");
      at = p.end + 1;
    }
    fuzzRequire(at == doc->text.size(), "the text is the paragraphs");
  }
  if (auto sheets = xlsxSheets(archive, kBudget)) {
    for (const docSheet& s : *sheets) {
      // Column indexes run from 0 to kXlsxLastColumn, so a row holds at most kXlsxLastColumn + 1
      // cells.
      for (const auto& row : s.rows) fuzzRequire(row.size() <= kXlsxLastColumn + 1, "columns");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(bytes);
  std::vector<std::string_view> parts;
  // Splits at NUL bytes into at most four pieces; an npos length takes the rest of the input, and
  // any bytes after a fourth NUL are ignored.
  for (size_t from = 0;;) {
    size_t nul = bytes.find('\0', from);
    parts.push_back(bytes.substr(from, nul == std::string_view::npos ? nul : nul - from));
    if (nul == std::string_view::npos || parts.size() == 4) break;
    from = nul + 1;
  }
  // Fewer than four pieces leave empty parts. parts[0] serves as both the Word document and the
  // workbook, so one piece reaches both readers.
  parts.resize(4);
  check(packed({{"word/document.xml", parts[0]},
                {"xl/workbook.xml", parts[0]},
                {"xl/_rels/workbook.xml.rels", parts[1]},
                {"xl/sharedStrings.xml", parts[2]},
                {"xl/worksheets/sheet1.xml", parts[3]}}));
  return 0;
}
