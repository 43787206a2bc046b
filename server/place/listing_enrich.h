// What a folder listing adds to its rows so that the client can draw each card without asking
// again: the uncommitted changes under a row, the items that stand for a folder (its cover),
// and the custom view script that draws a file.
//
// Everything here reads the store as it is now; nothing is cached across calls. Within one
// call each folder is listed at most once and views are looked up once per extension. A folder or
// file that cannot be listed or read only leaves its part out: none of these functions fails.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/client_files.h"
#include "place/listing_diff.h"
#include "store/store.h"
#include "store/tree_entry.h"

namespace corvane {

// The part after the last "." of a name, lower-cased; "" without a ".". ("a.tar.GZ" gives
// "gz", ".env" gives "env".)
std::string extOf(std::string_view name);

// Extensions of pictures, films and the like, which lead a cover.
bool isMediaExt(std::string_view ext);
// Extensions whose "index." file stands for its whole folder, and which never get a view.
bool isIndexExt(std::string_view ext);

// The extensions that the client's own views draw: every quoted word of every "ext: [...]" list
// in the files "views/*.js" (directly in that folder) of the client files.
std::set<std::string> viewExtsFrom(const ClientFiles& files);
// The process's set, read from client() by loadViewExts at start (or on first use when start
// did not load it). Thread-safe.
std::shared_ptr<const std::set<std::string>> viewExts();
// Reads the set from client() again. Call at start, after setClient, before any request.
void loadViewExts();

// The store a plimStore wraps (the store itself when it is not one).
store& unwrapPlim(store& s);

// The path of a listing row of `folder`: for the top of a shelf, the shelf's own address of
// the row; otherwise folder + "/" + name (the name alone at the root).
std::string childPath(store& s, const std::string& folder, const treeEntry& row);

// The custom view for files with extension `ext` in `folder`: the file ext + ".js" in that
// folder or the nearest folder above it, as a row whose name is its store path and whose id is
// its stamp. None for an empty extension or one that the client or an index file draws.
std::shared_ptr<treeEntry> viewOf(store& s, const std::string& folder, const std::string& ext);

// The published address of a folder's page: the first custom domain of the place the folder
// belongs to (listing hooks, firstDomain); "" when it has none or no owner and name.
std::string siteOf(store& s, const std::string& folder);

// The cover of a folder: its index page alone, or up to five items (media first, then natural
// order), where a sub-folder is shown by one item of its own. Nothing when the folder cannot be
// listed.
std::optional<std::vector<treeEntry>> coverOf(store& s, const std::string& folder);

// Fills diff, cover and view of the rows of `folder` (rows whose names begin with "." get none
// of them) and returns them.
std::vector<treeEntry> enrichWith(const std::optional<treeDiff>& diff, store& s,
                                  const std::string& folder, std::vector<treeEntry> rows);

}  // namespace corvane
