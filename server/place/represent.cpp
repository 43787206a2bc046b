/*
 * Serves a stored file in a form other than its bytes. treeAs picks the form from the Accept
 * header and the file extension, then reads the file through the store. serveAs then sends the
 * bytes to serveText or serveSheets by name.
 */
#include "place/represent.h"

#include "doc/doc_sheet.h"
#include "doc/docx_nodes.h"
#include "doc/node_roots.h"
#include "doc/shelled_text.h"
#include "doc/sqlite_reader.h"
#include "doc/xlsx_sheets.h"
#include "http/content.h"
#include "store/place_http.h"

namespace corvane {

namespace {

constexpr std::string_view kSqliteMagic = "SQLite format 3";

bool isText(std::string_view data) {
  // Only the first 512 bytes are sniffed. Any type starting with "text/" counts, parameters
  // included.
  return http::sniffContentType(data.substr(0, 512)).rfind("text/", 0) == 0;
}

void serveText(http::ResponseWriter& w, std::string_view path, std::string_view data) {
  auto docx = doc::docxNodes(data);
  // A kBadInput failure, such as passing the read limit, stops with 422 before any header is set.
  // Other failures fall through to the sniff and the converter.
  if (!docx && docx.error().is(Errc::kBadInput)) {
    return http::writeError(w, 422, docx.error().message);
  }
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  if (docx) {
    w.write(docx->text);
  } else if (isText(data)) {
    w.write(data);
  } else {
    w.write(doc::shelledText(path, data));
  }
}

void serveSheets(http::ResponseWriter& w, std::string_view data) {
  std::vector<doc::docSheet> sheets;
  // Only bytes that start with the SQLite magic are read as a database. Everything else goes to
  // the spreadsheet reader, whose error answers 422.
  if (data.substr(0, kSqliteMagic.size()) == kSqliteMagic) {
    sheets = doc::sqliteSheets(data);
  } else {
    auto read = doc::xlsxSheets(data);
    if (!read) return http::writeError(w, 422, read.error().message);
    sheets = std::move(*read);
  }
  w.header().set("Content-Type", "application/json");
  w.write(doc::sheetsJSON(sheets));
}

}  // namespace

void serveAs(http::ResponseWriter& w, std::string_view name, std::string_view path,
             std::string_view data) {
  if (name == "text") return serveText(w, path, data);
  if (name == "sheets") return serveSheets(w, data);
  http::writeError(w, 400, "unknown representation");
}

bool treeAs(http::ResponseWriter& w, http::Request& r, store& tree, const std::string& path) {
  std::string ext = doc::docExtension(path);
  const char* name = nullptr;
  if (r.headers.get("Accept").rfind("text/plain", 0) == 0) {
    name = "text";
  } else if (wantsJSON(r) &&
             (ext == ".db" || ext == ".sqlite" || ext == ".sqlite3" || ext == ".xlsx")) {
    name = "sheets";
  } else {
    return false;
  }
  auto data = tree.read(path);
  // An unreadable file returns false with nothing written, so the caller can serve the file
  // itself.
  if (!data) return false;
  serveAs(w, name, path, *data);
  return true;
}

}  // namespace corvane
