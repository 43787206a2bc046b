// Folder listings: the answer to a GET of a folder path ending in "/" that asks for JSON. The
// rows come from the store, each enriched with what the client needs to draw its card (changes,
// cover, view, who is here, the address of a place row), under the description of the place at
// the root of a place and in account stores.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http/http.h"
#include "store/store.h"
#include "store/tree_entry.h"

namespace corvane {

// Answers the listing of the folder at `path` (clean; "" for the root) of store `s` (the
// place's tree, a plimStore) as JSON {self keys..., "rows": [...]}:
//   - a path that leads into a document is answered by the node listing (listing hooks);
//   - a folder that is not there, or is a file: 404 "404 page not found";
//   - the description (s.self(path)) is written at the root and for account stores; at the
//     root, `here` (who is in this place) becomes its "here" when not empty.
// Git failures and odd file names only leave information out: a readable folder is always
// listed (invalid UTF-8 in names is repaired in the JSON, never refused).
void treeFolder(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path,
                const std::vector<presence>& here);

// Seams to what listings need from subsystems that come later. Set once at start, before the
// first request; read-only afterwards. Members left empty keep the behaviour that is right
// while that subsystem does not exist.
struct ListingHooks {
  // Answers the listing of document nodes when `path` leads into a document file (a file
  // followed by node steps, or a document path listed with a trailing "/"): {"rows": [...]},
  // 404 "no such path" for steps that lead nowhere, {"rows": []} for a document that cannot
  // be read or parsed. Returns false when `path` is no such path, and the folder is listed.
  // Empty: no path is a node path.
  std::function<bool(http::ResponseWriter&, http::Request&, store&, const std::string& path)>
      nodeListing;
  // The first custom domain under which the repository owner/name is published, or "".
  // Empty: no domain map (a machine server publishes nothing).
  std::function<std::string(const std::string& owner, const std::string& name)> firstDomain;
  // Whether `id` is the id of a repository kept by the cloud-side repository model.
  // Empty: none is (there is no such model on a machine server).
  std::function<bool(const std::string& id)> knownRepo;
};

void setListingHooks(ListingHooks hooks);
const ListingHooks& listingHooks();

// Gives every folder row that has a key and no url the HTTP base it is served under
// (placeURL), when the route's key is known (not empty).
std::vector<treeEntry> placesIn(const std::string& key, std::vector<treeEntry> rows);

// The HTTP base of a place row, reached through the route's `key`: "/api/explore/KEY" for the
// address "/explore"; "/api/users/OWNER/file/KEY" for an account ("@owner"); for a place
// "owner/name", "/api/repo/ID/file/KEY" when its id is a known repository; "" otherwise (the
// client then addresses the row by its name inside the current place). Owner and key are
// escaped as path segments.
std::string placeURL(const std::string& address, const std::string& id, const std::string& key);

}  // namespace corvane
