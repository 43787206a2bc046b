/*
 * Builds a tree event body by listing every folder that dirsOf derives from the changed paths and
 * enriching its rows.
 */
#include "place/stir_payload.h"

#include "place/listing_diff.h"
#include "place/listing_enrich.h"
#include "place/tree_edit.h"
#include "store/entry_json.h"

namespace corvane {

nlohmann::ordered_json stirPayload(store& s, const std::vector<std::string>& paths) {
  nlohmann::ordered_json dirs = nlohmann::ordered_json::object();
  // Computed once here and shared by every folder's enrichment.
  std::optional<treeDiff> diff = diffOf(s);
  for (const auto& folder : dirsOf(paths)) {
    auto rows = s.list(folder);
    // A folder that cannot be listed is left out of dirs.
    if (!rows) continue;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& row : enrichWith(diff, s, folder, std::move(*rows))) list.push_back(row);
    dirs[folder] = std::move(list);
  }
  return {{"paths", paths}, {"dirs", std::move(dirs)}};
}

}  // namespace corvane
