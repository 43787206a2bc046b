#include "place/listing.h"

#include "http/json_out.h"
#include "place/listing_enrich.h"
#include "place/serve_place.h"
#include "place/serving_hooks.h"
#include "store/entry_json.h"
#include "store/nested.h"

namespace corvane {
namespace {

ListingHooks& hooksSlot() {
  static ListingHooks h;
  return h;
}

// Who is in the place of a row: its place id, or its key when the row is an account. Plain
// file rows (no key) are passed over: their id is a change stamp, never a stream, and asking
// for each of thousands of files would only take the presence lock for nothing.
std::vector<presence> hereOfRow(const treeEntry& row) {
  if (!row.dir && row.key.empty()) return {};
  const auto& hereIn = servingHooks().hereIn;
  if (!row.id.empty()) return hereIn(row.id);
  if (!row.key.empty() && row.key.front() == '@') return hereIn(row.key);
  return {};
}

}  // namespace

void setListingHooks(ListingHooks hooks) { hooksSlot() = std::move(hooks); }
const ListingHooks& listingHooks() { return hooksSlot(); }

std::string placeURL(const std::string& address, const std::string& id, const std::string& key) {
  std::string k = http::escapePath(key);
  if (address == "/explore") return "/api/explore/" + k;
  std::string_view a = address;
  if (!a.empty() && a.front() == '@') a.remove_prefix(1);
  size_t slash = a.find('/');
  std::string owner(a.substr(0, slash));
  std::string name = slash == std::string_view::npos ? "" : std::string(a.substr(slash + 1));
  if (name.empty()) return "/api/users/" + http::escapePath(owner) + "/file/" + k;
  const auto& known = listingHooks().knownRepo;
  if (known && known(id)) return "/api/repo/" + http::escapePath(id) + "/file/" + k;
  return "";
}

std::vector<treeEntry> placesIn(const std::string& key, std::vector<treeEntry> rows) {
  if (key.empty()) return rows;
  for (auto& row : rows) {
    if (row.dir && !row.key.empty() && row.url.empty()) row.url = placeURL(row.key, row.id, key);
  }
  return rows;
}

void treeFolder(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path,
                const std::vector<presence>& here) {
  const auto& nodes = listingHooks().nodeListing;
  if (!path.empty() && nodes && nodes(w, r, s, path)) return;

  auto rows = s.list(path);
  if (!rows) {
    http::writeError(w, 404, "404 page not found");
    return;
  }
  std::vector<treeEntry> out =
      placesIn(routeKey(r), enrichWith(diffOf(s), s, path, std::move(*rows)));
  for (auto& row : out) row.here = hereOfRow(row);

  corvane::self desc;
  if (path.empty() || dynamic_cast<nested*>(&unwrapPlim(s))) desc = s.self(path);
  if (path.empty() && !here.empty()) desc.here = here;
  http::writeJSON(w, contentsJSON(desc, out));
}

}  // namespace corvane
