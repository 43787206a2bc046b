// The body of a "tree" event: which paths changed and the fresh rows of every folder that
// holds them, so that clients redraw without listing again. Separate from tree_edit.h so that
// only its callers pay for the JSON library's header.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/store.h"

namespace corvane {

// {"paths": paths as given, "dirs": {folder: rows}} for every folder of dirsOf(paths) that can
// be listed. Rows carry changes, covers and views (enrichWith, with the changes computed once)
// but no url, presence or description. Never fails.
nlohmann::ordered_json stirPayload(store& s, const std::vector<std::string>& paths);

}  // namespace corvane
