#include "place/listing_enrich.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "place/listing.h"
#include "store/listing_order.h"
#include "store/plim_store.h"

namespace corvane {
namespace {

constexpr std::array<std::string_view, 15> kMediaExts = {"png", "jpg", "jpeg", "gif",  "webp",
                                                         "bmp", "ico", "mp4",  "webm", "mov",
                                                         "avi", "mkv", "pdf",  "svg",  "obj"};
constexpr std::array<std::string_view, 4> kIndexExts = {"html", "timeline", "book", "research"};

// At most this many items stand for a folder.
constexpr size_t kCoverItems = 5;

struct ViewExtsState {
  std::mutex mu;
  std::shared_ptr<const std::set<std::string>> exts;
};

ViewExtsState& viewExtsState() {
  static ViewExtsState s;
  return s;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Folder contents read once per call: the covers and views of a folder's rows look into the
// same folders again and again (every sub-folder's view search reaches its parent). Only names
// and kinds are read for choosing; the few entries chosen are then described one by one, so a
// listing of a hundred sub-folders does not stat every file inside them.
class Listings {
 public:
  explicit Listings(store& s) : s_(s) {}
  store& s() { return s_; }
  // Rows with name and dir (store::kinds); nothing when the folder cannot be listed. The rows
  // live as long as this object.
  const std::vector<treeEntry>* of(const std::string& folder) {
    auto it = memo_.find(folder);
    if (it == memo_.end()) it = memo_.emplace(folder, s_.kinds(folder)).first;
    return it->second ? &*it->second : nullptr;
  }
  // The full row of the entry `name` of `folder`.
  std::optional<treeEntry> entry(const std::string& folder, const std::string& name) {
    return s_.entry(joinPath(folder, name));
  }

 private:
  store& s_;
  std::map<std::string, std::optional<std::vector<treeEntry>>> memo_;
};

std::shared_ptr<treeEntry> viewIn(Listings& lists, const std::string& folder,
                                  const std::string& ext) {
  if (ext.empty() || isIndexExt(ext) || viewExts()->count(ext)) return nullptr;
  const std::string script = ext + ".js";
  std::string dir = folder == "." ? "" : folder;
  for (;;) {
    if (const auto* rows = lists.of(dir)) {
      for (const auto& r : *rows) {
        if (r.dir || r.name != script) continue;
        auto found = lists.entry(dir, r.name);
        if (!found) break;
        auto view = std::make_shared<treeEntry>();
        view->name = joinPath(dir, r.name);
        view->id = found->id;
        return view;
      }
    }
    if (dir.empty()) return nullptr;
    dir = parentOf(dir);
  }
}

// Views by extension, looked up once per extension for one folder.
class ViewMemo {
 public:
  ViewMemo(Listings& lists, std::string folder) : lists_(lists), folder_(std::move(folder)) {}
  std::shared_ptr<treeEntry> of(const std::string& ext) {
    auto it = memo_.find(ext);
    if (it == memo_.end()) it = memo_.emplace(ext, viewIn(lists_, folder_, ext)).first;
    return it->second;
  }

 private:
  Listings& lists_;
  std::string folder_;
  std::map<std::string, std::shared_ptr<treeEntry>> memo_;
};

// A row of a folder that may stand for it, with its view; the row lives in a Listings.
struct CoverKid {
  const treeEntry* row = nullptr;
  std::shared_ptr<treeEntry> view;
};

struct CoverKids {
  std::optional<CoverKid> index;
  std::vector<CoverKid> kids;
};

bool isMediaRow(const treeEntry& row) { return !row.dir && isMediaExt(extOf(row.name)); }

bool coverLess(const CoverKid& a, const CoverKid& b) {
  bool ma = isMediaRow(*a.row), mb = isMediaRow(*b.row);
  if (ma != mb) return ma;
  return lessName(a.row->name, b.row->name);
}

std::optional<CoverKids> coverKids(Listings& lists, const std::string& folder) {
  const auto* rows = lists.of(folder);
  if (!rows) return std::nullopt;
  auto exts = viewExts();
  ViewMemo views(lists, folder);
  CoverKids out;
  for (const auto& row : *rows) {
    std::string ext = extOf(row.name);
    bool dotted = !row.name.empty() && row.name.front() == '.';
    CoverKid kid{&row, nullptr};
    if (!row.dir && !dotted) kid.view = views.of(ext);
    if (!row.dir && row.name == "index." + ext && (isIndexExt(ext) || kid.view)) {
      out.index = std::move(kid);
      out.kids.clear();
      return out;
    }
    if (dotted) continue;
    if (row.dir || exts->count(ext) || kid.view) out.kids.push_back(std::move(kid));
  }
  std::stable_sort(out.kids.begin(), out.kids.end(), coverLess);
  return out;
}

// The one item that shows a sub-folder inside its parent's cover.
std::optional<CoverKid> coverPick(Listings& lists, const std::string& folder) {
  auto kids = coverKids(lists, folder);
  if (!kids) return std::nullopt;
  if (kids->index) return std::move(kids->index);
  for (auto& k : kids->kids) {
    if (!k.row->dir) return std::move(k);
  }
  return std::nullopt;
}

// The item of a chosen row of `folder`; nothing when the entry is gone by now.
std::optional<treeEntry> coverItem(Listings& lists, const std::string& folder,
                                   const CoverKid& kid) {
  auto row = lists.entry(folder, kid.row->name);
  if (!row) return std::nullopt;
  treeEntry item;
  item.name = kid.row->name;
  item.size = row->size;
  item.id = std::move(row->id);
  item.view = kid.view;
  return item;
}

std::optional<std::vector<treeEntry>> coverIn(Listings& lists, const std::string& folder) {
  auto kids = coverKids(lists, folder);
  if (!kids) return std::nullopt;
  store& s = lists.s();
  std::vector<treeEntry> cover;
  if (kids->index) {
    // A folder with a page stands for a site: its card shows where that page is published.
    if (auto item = coverItem(lists, folder, *kids->index)) {
      cover.push_back(std::move(*item));
      if (kids->index->row->name == "index.html") cover.back().live = siteOf(s, folder);
    }
    return cover;
  }
  const std::string lead = folder.empty() ? "" : folder + "/";
  size_t n = std::min(kids->kids.size(), kCoverItems);
  for (size_t i = 0; i < n; i++) {
    const CoverKid& kid = kids->kids[i];
    if (!kid.row->dir) {
      if (auto item = coverItem(lists, folder, kid)) cover.push_back(std::move(*item));
      continue;
    }
    std::string child = childPath(s, folder, *kid.row);
    auto pick = coverPick(lists, child);
    if (!pick) continue;
    auto item = coverItem(lists, child, *pick);
    if (!item) continue;
    item->name = child + "/" + pick->row->name;
    if (!lead.empty() && item->name.rfind(lead, 0) == 0) item->name.erase(0, lead.size());
    if (pick->row->name == "index.html") item->live = siteOf(s, child);
    cover.push_back(std::move(*item));
  }
  return cover;
}

}  // namespace

std::string extOf(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool isMediaExt(std::string_view ext) {
  return std::find(kMediaExts.begin(), kMediaExts.end(), ext) != kMediaExts.end();
}

bool isIndexExt(std::string_view ext) {
  return std::find(kIndexExts.begin(), kIndexExts.end(), ext) != kIndexExts.end();
}

std::set<std::string> viewExtsFrom(const ClientFiles& files) {
  static const RE2 kList(R"(ext: \[([^\]]*)\])");
  static const RE2 kWord(R"('([a-z0-9]+)')");
  std::set<std::string> out;
  files.walk([&](const std::string& path, const ClientFileInfo& info) {
    constexpr std::string_view kViews = "views/";
    if (info.dir || path.rfind(kViews, 0) != 0 || path.size() <= 3 ||
        path.compare(path.size() - 3, 3, ".js") != 0 ||
        path.find('/', kViews.size()) != std::string::npos) {
      return;
    }
    auto text = files.read(path);
    if (!text) return;
    re2::StringPiece in(*text);
    re2::StringPiece list;
    while (RE2::FindAndConsume(&in, kList, &list)) {
      re2::StringPiece words = list;
      std::string word;
      while (RE2::FindAndConsume(&words, kWord, &word)) out.insert(word);
    }
  });
  return out;
}

std::shared_ptr<const std::set<std::string>> viewExts() {
  auto& st = viewExtsState();
  std::lock_guard lk(st.mu);
  if (!st.exts) st.exts = std::make_shared<const std::set<std::string>>(viewExtsFrom(client()));
  return st.exts;
}

void loadViewExts() {
  auto exts = std::make_shared<const std::set<std::string>>(viewExtsFrom(client()));
  auto& st = viewExtsState();
  std::lock_guard lk(st.mu);
  st.exts = std::move(exts);
}

store& unwrapPlim(store& s) {
  store* at = &s;
  while (auto* p = dynamic_cast<plimStore*>(at)) at = &p->inner();
  return *at;
}

std::string childPath(store& s, const std::string& folder, const treeEntry& row) {
  if (folder.empty()) {
    if (auto* sh = dynamic_cast<shelf*>(&unwrapPlim(s))) return sh->at(row);
  }
  return joinPath(folder, row.name);
}

std::shared_ptr<treeEntry> viewOf(store& s, const std::string& folder, const std::string& ext) {
  Listings lists(s);
  return viewIn(lists, folder, ext);
}

std::string siteOf(store& s, const std::string& folder) {
  const auto& domain = listingHooks().firstDomain;
  // Without a domain map nothing is published; the description (several git runs) is skipped.
  if (!domain) return "";
  corvane::self d = s.self(folder);
  if (d.owner.empty() || d.name.empty()) return "";
  return domain(d.owner, d.name);
}

std::optional<std::vector<treeEntry>> coverOf(store& s, const std::string& folder) {
  Listings lists(s);
  return coverIn(lists, folder);
}

std::vector<treeEntry> enrichWith(const std::optional<treeDiff>& diff, store& s,
                                  const std::string& folder, std::vector<treeEntry> rows) {
  Listings lists(s);
  ViewMemo views(lists, folder);
  for (auto& row : rows) {
    if (!row.name.empty() && row.name.front() == '.') continue;
    row.diff = diffAt(diff, joinPath(folder, row.name));
    if (row.dir) {
      if (auto cover = coverIn(lists, childPath(s, folder, row))) row.cover = std::move(*cover);
    } else {
      row.view = views.of(extOf(row.name));
    }
  }
  return rows;
}

}  // namespace corvane
