// The records every store speaks: one listing row (treeEntry) and the description of the place
// behind a store (self), plus the small records they carry. Plain values, no JSON library here:
// their JSON form lives in store/entry_json.h so that only the files that encode pay for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// A place in a file, as a cursor or a pin: a file path, optionally followed by a node path,
// and the selected text.
struct point {
  std::string at;
  std::string quote;
};

// One person in the who-is-here list of a place.
struct presence {
  std::string who;
  std::string at;
  std::vector<point> sel;
};

// The signed-in user's details on their own account, as the cloud describes them.
struct personal {
  std::string name;
  bool admin = false;
  std::string email;
  int64_t storageUsed = 0;
  int64_t storageLimit = 0;
};

// Uncommitted changes under a row: either "new" (untracked), or line counts. `add` is absent
// when some file under the row has no line counts (a binary file).
struct diffSummary {
  bool fresh = false;
  std::optional<int64_t> add;
  int64_t del = 0;
};

// One listing row: a file or folder, a place or account, a branch, or a document node. Only
// name, dir and size are always part of its JSON; every other member is left out when empty.
struct treeEntry {
  std::string name;   // name in its folder; a path for cover items; node step; branch name
  std::string key;    // place address: "@account", "owner/name", "owner/name@branch"
  std::string owner;  // owner of a place row
  bool dir = false;   // a folder (for a node: it has children)
  int64_t size = 0;   // bytes; 0 for folders
  std::string id;     // change stamp of a file, or the place id of a place row
  std::string url;    // base path a place row is served under
  std::string branch;
  std::string role;
  std::string live;  // public address of a published folder
  std::string disk;  // local folder of a place row
  std::string link;  // target folder when a place row links elsewhere
  std::optional<diffSummary> diff;
  std::vector<treeEntry> cover;     // up to five items that stand for a folder
  std::shared_ptr<treeEntry> view;  // custom view script of a file: name (path) and id
  std::vector<presence> here;       // who is in the place of a place row
  int64_t at = 0;                   // document node: start offset in the file
  std::string text;                 // document node: trimmed text
  std::string label;                // document node: label
  bool rule = false;                // document node: a CSS node kind
  std::vector<std::pair<std::string, std::string>> attrs;  // document node: attributes
  std::vector<treeEntry> kids;                             // document node: children
};

// Description of the place behind a store. Every member is left out of its JSON when empty.
struct self {
  std::string key;  // "owner/name@branch", the bare folder name, or "@account"
  std::string owner;
  std::string name;
  bool account = false;             // the store is an account (a shelf of places)
  std::string disk;                 // local folder
  std::string id;                   // place id
  std::string role;                 // the signed-in user's role here
  std::string branch;               // current branch of the working copy
  std::vector<treeEntry> branches;  // rows with name and key
  std::string home;                 // address of the upstream remote
  std::vector<std::string> shared;  // for an account: what is shared with it
  std::optional<personal> me;       // on the user's own account
  std::vector<presence> here;       // root listings only
};

}  // namespace corvane
