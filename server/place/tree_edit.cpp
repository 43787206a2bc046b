#include "place/tree_edit.h"

#include <set>

#include "base/strings.h"
#include "http/json_out.h"
#include "place/answers.h"
#include "place/serving_hooks.h"
#include "store/entry_json.h"
#include "store/nested.h"
#include "store/place_http.h"
#include "store/plim_store.h"
#include "store/tree_path.h"
#include "sync/blobs.h"

namespace corvane {

namespace {

constexpr size_t kSmallBody = 4096;
// Written contents up to this size are remembered by blob id, so that an edit a client starts
// from what it just saved can still be merged before anyone commits it.
constexpr size_t kRememberLimit = 1 << 20;

std::string readUpTo(Reader& in, size_t limit, bool& failed) {
  std::string out;
  char buf[4096];
  failed = false;
  while (out.size() < limit) {
    auto n = in.read(buf, std::min(sizeof buf, limit - out.size()));
    if (!n) {
      failed = true;
      break;
    }
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

// At most `limit` bytes of `in`; a stream that has more fails instead of being cut short, so a
// write that does not fit the room never lands half.
class RoomReader : public Reader {
 public:
  RoomReader(Reader& in, int64_t limit) : in_(in), left_(limit) {}
  Result<size_t> read(char* buf, size_t n) override {
    if (left_ == 0) {
      char probe;
      auto more = in_.read(&probe, 1);
      if (!more) return tl::unexpected(more.error());
      if (*more == 0) return size_t(0);
      return fail(Errc::kBadInput, "storage limit reached");
    }
    auto got = in_.read(buf, std::min<size_t>(n, size_t(left_)));
    if (got) left_ -= int64_t(*got);
    return got;
  }

 private:
  Reader& in_;
  int64_t left_;
};

// Passes the stream through and keeps a copy of it while it stays small.
class KeepingReader : public Reader {
 public:
  KeepingReader(Reader& in, size_t limit) : in_(in), limit_(limit) {}
  Result<size_t> read(char* buf, size_t n) override {
    auto got = in_.read(buf, n);
    if (got && *got > 0 && !over_) {
      if (kept_.size() + *got > limit_) {
        over_ = true;
        std::string().swap(kept_);
      } else {
        kept_.append(buf, *got);
      }
    }
    return got;
  }
  // The whole stream, when it stayed within the limit.
  const std::string* whole() const { return over_ ? nullptr : &kept_; }

 private:
  Reader& in_;
  size_t limit_;
  bool over_ = false;
  std::string kept_;
};

// A place id as a client sends it: 36 characters, "-" at 8, 13, 18 and 23, lower-case hex
// everywhere else.
bool placeID(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); i++) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A folder PUT: an empty body makes the folder; inside an account a top-level name with a body
// creates a place (a place id) or follows one ("owner/name").
void putFolder(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path) {
  bool failed = false;
  std::string body(trim(readUpTo(r.body(), kSmallBody, failed)));
  Status done;
  if (body.empty()) {
    done = s.mkdir(path);
  } else {
    store* inner = &s;
    if (auto* wrapped = dynamic_cast<plimStore*>(inner)) inner = &wrapped->inner();
    auto* account = dynamic_cast<nested*>(inner);
    if (!account || path.empty() || path.find('/') != std::string::npos) {
      done = noSuchPath();
    } else if (placeID(body)) {
      done = account->bear(path, body);
    } else {
      done = account->plant(path, body);
    }
  }
  if (!done) {
    if (isNoSuchPath(done.error())) return answerError(w, 404, "404 page not found");
    return answerError(w, 500, "could not keep");
  }
  there(w, r, s, path);
}

Status putFile(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path,
               bool& answered) {
  auto body = treeBody(w, r, s);
  if (!body) {
    answered = true;
    return {};
  }
  // Only a real blob id names a version to merge with; anything else is a plain write.
  if (std::string base = r.headers.get("Base"); isBlobID(base)) {
    auto whole = readAll(*body);
    if (!whole) {
      answered = true;
      answerError(w, 500, "could not keep");
      return {};
    }
    std::string content = woven(s, path, toLower(base), *whole);
    StringReader in(content);
    return s.put(path, in);
  }
  KeepingReader in(*body, kRememberLimit);
  Status done = s.put(path, in);
  if (done && in.whole()) rememberBlob(*in.whole());
  return done;
}

}  // namespace

std::optional<std::string> moveDest(http::ResponseWriter& w, http::Request& r) {
  bool failed = false;
  std::string body = readUpTo(r.body(), kSmallBody, failed);
  std::string_view text = trim(body);
  if (!failed && text.find('\0') == std::string_view::npos) {
    if (auto clean = cleanTreePath(text); clean && !inGit(*clean)) return clean;
  }
  answerError(w, 400, "bad destination");
  return std::nullopt;
}

std::unique_ptr<Reader> treeBody(http::ResponseWriter& w, http::Request& r, store& s) {
  int64_t room = s.room();
  if (room == 0) {
    answerError(w, 402, "storage limit reached");
    return nullptr;
  }
  if (room < 0) {
    struct Plain : Reader {
      explicit Plain(Reader& in) : in_(in) {}
      Result<size_t> read(char* buf, size_t n) override { return in_.read(buf, n); }
      Reader& in_;
    };
    return std::make_unique<Plain>(r.body());
  }
  return std::make_unique<RoomReader>(r.body(), room);
}

void there(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path) {
  if (wantsJSON(r)) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (auto rows = s.list(folder)) {
      for (const auto& row : *rows) {
        if (row.name != name) continue;
        nlohmann::ordered_json j = row;
        return answerJSON(w, http::jsonText(j));
      }
    }
  }
  answerNoContent(w);
}

std::vector<std::string> dirsOf(const std::vector<std::string>& paths) {
  std::set<std::string> dirs;
  for (const auto& p : paths) {
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "" : p.substr(0, slash);
    if (dir == "." || dir == "/") dir.clear();
    while (true) {
      dirs.insert(dir);
      if (dir.empty()) break;
      size_t up = dir.rfind('/');
      dir = up == std::string::npos ? "" : dir.substr(0, up);
    }
  }
  return {dirs.begin(), dirs.end()};
}

void treeEdit(http::ResponseWriter& w, http::Request& r, store& s, const std::string& path,
              bool folder) {
  if (folder && r.method == "PUT") return putFolder(w, r, s, path);
  if (path.empty()) return answerError(w, 400, "bad path");
  if (servingHooks().nodeEdit(w, r, s, path)) return;

  Status done;
  if (r.method == "PUT") {
    bool answered = false;
    done = putFile(w, r, s, path, answered);
    if (answered) return;
  } else if (r.method == "MOVE") {
    auto dest = moveDest(w, r);
    if (!dest) return;
    if (*dest == path || dest->rfind(path + "/", 0) == 0) {
      return answerError(w, 400, "bad destination");
    }
    done = s.shift(path, *dest);
  } else if (r.method == "DELETE") {
    done = s.drop(path);
  } else {
    return answerError(w, 405, "method not allowed");
  }

  if (done) return there(w, r, s, path);
  if (r.method == "MOVE") return answerError(w, 409, "could not move");
  if (isNoSuchPath(done.error())) return answerError(w, 404, "404 page not found");
  if (r.method == "DELETE") return answerError(w, 500, "could not delete");
  answerError(w, 500, "could not keep");
}

}  // namespace corvane
