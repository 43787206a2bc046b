// libFuzzer target: the SQLite reader on arbitrary files. Beyond the sanitizers, every sheet
// must stay within the row limit, and the pieces must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doc/sqlite_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::doc;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const docSheet& s : sqliteSheets(bytes)) {
    fuzzRequire(s.rows.size() <= kSheetRowLimit + 1, "rows within the limit");
  }
  SqliteColumns cols = sqliteColumns(bytes);
  fuzzRequire(cols.rowid < int(cols.names.size()), "rowid column among the names");
  fuzzRequire(cols.real.size() == cols.names.size(), "one affinity per column");
  sqliteRecord(bytes);
  return 0;
}
