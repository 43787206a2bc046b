// JSON of the shared store records. Keys come out in the records' fixed order (ordered_json);
// optional members are left out when empty, zero or false, while a treeEntry always carries
// name, dir and size. Decoding is the reverse: missing members stay empty, a member of the
// wrong type fails the whole record with kBadInput. Nothing here throws.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "base/error.h"
#include "store/tree_entry.h"

namespace corvane {

// Encoders, found by nlohmann through argument lookup: `nlohmann::ordered_json j = row;`.
void to_json(nlohmann::ordered_json& j, const point& p);
void to_json(nlohmann::ordered_json& j, const presence& p);
void to_json(nlohmann::ordered_json& j, const personal& p);
void to_json(nlohmann::ordered_json& j, const diffSummary& d);
void to_json(nlohmann::ordered_json& j, const treeEntry& e);
void to_json(nlohmann::ordered_json& j, const self& s);

// The body of a folder listing: the keys of `s`, then "rows" (JSON null when rows is null).
nlohmann::ordered_json contentsJSON(const self& s, nlohmann::ordered_json rows);
nlohmann::ordered_json contentsJSON(const self& s, const std::vector<treeEntry>& rows);

// Decoders of the same shapes (a point may also be a bare string: its "at").
Result<point> pointFrom(const nlohmann::ordered_json& j);
Result<presence> presenceFrom(const nlohmann::ordered_json& j);
Result<treeEntry> treeEntryFrom(const nlohmann::ordered_json& j);
// Reads the self members of an object and ignores the others (such as "rows").
Result<self> selfFrom(const nlohmann::ordered_json& j);
Result<std::vector<treeEntry>> rowsFrom(const nlohmann::ordered_json& j);

}  // namespace corvane
