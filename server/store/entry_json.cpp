/*
 * Converts store records to and from nlohmann ordered JSON. Writers leave out empty strings, false
 * flags, zero counts and empty lists, though a few members such as name, dir and size are always
 * written. Readers treat an absent or null member as leaving the default, so such values survive a
 * round trip. Readers go through Fields, which stops at the first member of the wrong type and
 * makes the whole record fail with kBadInput naming that member. Nested records such as diffs,
 * views, covers, kids and presences decode recursively under the same rules.
 */
#include "store/entry_json.h"

namespace corvane {

using oj = nlohmann::ordered_json;

namespace {

void putStr(oj& j, const char* k, const std::string& v) {
  if (!v.empty()) j[k] = v;
}
void putBool(oj& j, const char* k, bool v) {
  if (v) j[k] = true;
}
void putInt(oj& j, const char* k, int64_t v) {
  if (v != 0) j[k] = v;
}
template <typename T>
void putList(oj& j, const char* k, const std::vector<T>& v) {
  if (!v.empty()) j[k] = v;
}

// Reads members of one object; the first member of the wrong type spoils the record.
class Fields {
 public:
  // A non-object spoils at once, so every later lookup answers null and done fails.
  explicit Fields(const oj& j) : j_(j) {
    if (!j.is_object()) bad_ = "not an object";
  }

  void str(const char* k, std::string& out) {
    if (const oj* v = find(k)) {
      if (v->is_string())
        out = v->get<std::string>();
      else
        spoil(k);
    }
  }
  void boolean(const char* k, bool& out) {
    if (const oj* v = find(k)) {
      if (v->is_boolean())
        out = v->get<bool>();
      else
        spoil(k);
    }
  }
  // A float is cut toward zero: 3.9 gives 3, and -2.5 gives -2.
  void integer(const char* k, int64_t& out) {
    if (const oj* v = find(k)) {
      if (v->is_number_integer())
        out = v->get<int64_t>();
      else if (v->is_number_float())
        out = int64_t(v->get<double>());
      else
        spoil(k);
    }
  }
  // A list whose items decode with `item` (a function returning Result<T>).
  template <typename T, typename F>
  void list(const char* k, std::vector<T>& out, F item) {
    // An absent or null list leaves out untouched. Items decoded before a bad one stay in out, but
    // done fails anyway.
    const oj* v = find(k);
    if (!v) return;
    if (!v->is_array()) return spoil(k);
    for (const auto& x : *v) {
      auto r = item(x);
      if (!r) return spoil(k);
      out.push_back(std::move(*r));
    }
  }
  // The member, or null when it is absent or JSON null.
  const oj* find(const char* k) const {
    // After the first spoil nothing more is read, so that first error is the one kept.
    if (!bad_.empty()) return nullptr;
    auto it = j_.find(k);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void spoil(const char* k) {
    // Only the first name is kept: with both "name" and "dir" wrong, the error is "bad member
    // name".
    if (bad_.empty()) bad_ = std::string("bad member ") + k;
  }
  template <typename T>
  Result<T> done(T v) const {
    // The partly filled value is dropped, and only the error goes back.
    if (!bad_.empty()) return fail(Errc::kBadInput, bad_);
    return v;
  }

 private:
  const oj& j_;
  std::string bad_;
};

// Each item of self's "shared" list must be a string.
Result<std::string> stringFrom(const oj& j) {
  if (!j.is_string()) return fail(Errc::kBadInput, "not a string");
  return j.get<std::string>();
}

Result<diffSummary> diffFrom(const oj& j) {
  Fields f(j);
  diffSummary d;
  f.boolean("new", d.fresh);
  // Unlike del, add accepts any number. A missing or null add stays unset, which matches the null
  // that to_json writes when add is unknown.
  if (const oj* add = f.find("add")) {
    if (add->is_number()) {
      d.add = add->get<int64_t>();
    } else {
      f.spoil("add");
    }
  }
  f.integer("del", d.del);
  return f.done(std::move(d));
}

Result<personal> personalFrom(const oj& j) {
  Fields f(j);
  personal p;
  f.str("name", p.name);
  f.boolean("admin", p.admin);
  f.str("email", p.email);
  // storage is a nested object with its own reader. Any fault inside it, or a storage that is not
  // an object, spoils "storage" here.
  if (const oj* st = f.find("storage")) {
    Fields s(*st);
    s.integer("used", p.storageUsed);
    s.integer("limit", p.storageLimit);
    // done(0) is called only to learn whether it succeeds.
    if (!s.done(0)) f.spoil("storage");
  }
  return f.done(std::move(p));
}

// An attribute is a two-string array such as ["k","v"], in the form to_json writes.
Result<std::pair<std::string, std::string>> attrFrom(const oj& j) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_string() || !j[1].is_string())
    return fail(Errc::kBadInput, "bad attribute");
  return std::make_pair(j[0].get<std::string>(), j[1].get<std::string>());
}

}  // namespace

void to_json(oj& j, const point& p) {
  // at is written even when empty; quote only when present.
  j = oj::object();
  j["at"] = p.at;
  putStr(j, "quote", p.quote);
}

void to_json(oj& j, const presence& p) {
  j = oj::object();
  j["who"] = p.who;
  putStr(j, "at", p.at);
  putList(j, "sel", p.sel);
}

void to_json(oj& j, const personal& p) {
  j = oj::object();
  putStr(j, "name", p.name);
  putBool(j, "admin", p.admin);
  putStr(j, "email", p.email);
  // storage is always written, zeros included.
  j["storage"] = oj{{"used", p.storageUsed}, {"limit", p.storageLimit}};
}

void to_json(oj& j, const diffSummary& d) {
  j = oj::object();
  // A new file writes only {"new":true}; its add and del are not written.
  if (d.fresh) {
    j["new"] = true;
    return;
  }
  // An unknown add becomes an explicit null, so {add: 3, del: 1} and {add: null, del: 1} stay
  // distinct.
  j["add"] = d.add ? oj(*d.add) : oj(nullptr);
  j["del"] = d.del;
}

void to_json(oj& j, const treeEntry& e) {
  j = oj::object();
  // name, dir and size are always written, so a folder row still shows "size":0.
  j["name"] = e.name;
  putStr(j, "key", e.key);
  putStr(j, "owner", e.owner);
  j["dir"] = e.dir;
  j["size"] = e.size;
  putStr(j, "id", e.id);
  putStr(j, "url", e.url);
  putStr(j, "branch", e.branch);
  putStr(j, "role", e.role);
  putStr(j, "live", e.live);
  putStr(j, "disk", e.disk);
  putStr(j, "link", e.link);
  if (e.diff) j["diff"] = *e.diff;
  putList(j, "cover", e.cover);
  if (e.view) j["view"] = *e.view;
  putList(j, "here", e.here);
  putInt(j, "at", e.at);
  putStr(j, "text", e.text);
  putStr(j, "label", e.label);
  putBool(j, "rule", e.rule);
  // Attributes go out as an array of [key, value] pairs, which attrFrom reads back.
  if (!e.attrs.empty()) {
    oj attrs = oj::array();
    for (const auto& [k, v] : e.attrs) attrs.push_back(oj::array({k, v}));
    j["attrs"] = std::move(attrs);
  }
  putList(j, "kids", e.kids);
}

void to_json(oj& j, const self& s) {
  j = oj::object();
  putStr(j, "key", s.key);
  putStr(j, "owner", s.owner);
  putStr(j, "name", s.name);
  putBool(j, "account", s.account);
  putStr(j, "disk", s.disk);
  putStr(j, "id", s.id);
  putStr(j, "role", s.role);
  putStr(j, "branch", s.branch);
  putList(j, "branches", s.branches);
  putStr(j, "home", s.home);
  putList(j, "shared", s.shared);
  if (s.me) j["me"] = *s.me;
  putList(j, "here", s.here);
}

// Returns the self's members with the rows added under "rows".
oj contentsJSON(const self& s, oj rows) {
  oj j = s;
  j["rows"] = std::move(rows);
  return j;
}

oj contentsJSON(const self& s, const std::vector<treeEntry>& rows) {
  return contentsJSON(s, oj(rows));
}

Result<point> pointFrom(const oj& j) {
  // A bare string is accepted as a point at that place with no quote.
  if (j.is_string()) return point{j.get<std::string>(), ""};
  Fields f(j);
  point p;
  f.str("at", p.at);
  f.str("quote", p.quote);
  return f.done(std::move(p));
}

Result<presence> presenceFrom(const oj& j) {
  Fields f(j);
  presence p;
  f.str("who", p.who);
  f.str("at", p.at);
  f.list("sel", p.sel, pointFrom);
  return f.done(std::move(p));
}

Result<treeEntry> treeEntryFrom(const oj& j) {
  Fields f(j);
  treeEntry e;
  f.str("name", e.name);
  f.str("key", e.key);
  f.str("owner", e.owner);
  f.boolean("dir", e.dir);
  f.integer("size", e.size);
  f.str("id", e.id);
  f.str("url", e.url);
  f.str("branch", e.branch);
  f.str("role", e.role);
  f.str("live", e.live);
  f.str("disk", e.disk);
  f.str("link", e.link);
  // A bad diff or view spoils under its member name, and the inner error message is lost.
  if (const oj* d = f.find("diff")) {
    if (auto r = diffFrom(*d))
      e.diff = std::move(*r);
    else
      f.spoil("diff");
  }
  // cover, view and kids decode with treeEntryFrom itself, so nested entries are read recursively.
  f.list("cover", e.cover, treeEntryFrom);
  if (const oj* v = f.find("view")) {
    if (auto r = treeEntryFrom(*v))
      e.view = std::make_shared<treeEntry>(std::move(*r));
    else
      f.spoil("view");
  }
  f.list("here", e.here, presenceFrom);
  f.integer("at", e.at);
  f.str("text", e.text);
  f.str("label", e.label);
  f.boolean("rule", e.rule);
  f.list("attrs", e.attrs, attrFrom);
  f.list("kids", e.kids, treeEntryFrom);
  return f.done(std::move(e));
}

Result<self> selfFrom(const oj& j) {
  Fields f(j);
  self s;
  f.str("key", s.key);
  f.str("owner", s.owner);
  f.str("name", s.name);
  f.boolean("account", s.account);
  f.str("disk", s.disk);
  f.str("id", s.id);
  f.str("role", s.role);
  f.str("branch", s.branch);
  // branches are full tree entries, not plain names.
  f.list("branches", s.branches, treeEntryFrom);
  f.str("home", s.home);
  f.list("shared", s.shared, stringFrom);
  if (const oj* me = f.find("me")) {
    if (auto r = personalFrom(*me))
      s.me = std::move(*r);
    else
      f.spoil("me");
  }
  f.list("here", s.here, presenceFrom);
  return f.done(std::move(s));
}

Result<std::vector<treeEntry>> rowsFrom(const oj& j) {
  // A null rows value reads as an empty list.
  if (j.is_null()) return std::vector<treeEntry>{};
  if (!j.is_array()) return fail(Errc::kBadInput, "rows: not a list");
  std::vector<treeEntry> out;
  out.reserve(j.size());
  for (const auto& x : j) {
    auto r = treeEntryFrom(x);
    // The first bad row's error is returned as it is, without naming the row.
    if (!r) return tl::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace corvane
