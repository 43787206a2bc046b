/*
 * Keeps the last cursor of each session per stream in the shared live tables and turns it into
 * roster records offered to followers' queues. writeCursor stores under the subscriber lock, then
 * schedulePresence arms a fold timer that turns a burst of posts into one broadcastPresence. That
 * call builds a roster for each session with streamRoster, tells the owning house through
 * housePresence, and uses nextDecay to arm a lapse timer that asks for another broadcast once an
 * active cursor expires. foldPending and lapsePending allow at most one pending timer of each kind
 * per stream, and hereIn reads the same tables for the compact list.
 */
#include "live/presence.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "live/live_hooks.h"
#include "live/subscribers.h"
#include "store/entry_json.h"

namespace corvane {

namespace {

using ordered_json = nlohmann::ordered_json;

// Streams with a fold broadcast pending, and streams with a lapse re-broadcast pending.
std::mutex foldMu;
// A stream is in this set from the moment a fold timer is armed until that timer fires.
std::set<std::string> foldPending;
std::mutex lapseMu;
// Likewise for lapse timers: a stream is here while its re-broadcast timer is pending.
std::set<std::string> lapsePending;

// A JSON string literal; bytes that are not UTF-8 are replaced rather than failing.
std::string quoted(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The parts of a stored cursor that the who-is-here list shows. Members of the wrong type make
// the cursor unreadable; missing or null ones stay empty.
std::optional<presence> cursorPlace(const std::string& cursor) {
  // Parses without throwing; bad text comes back discarded and makes the cursor unreadable.
  auto j = ordered_json::parse(cursor, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  presence p;
  if (auto at = j.find("at"); at != j.end() && !at->is_null()) {
    if (!at->is_string()) return std::nullopt;
    p.at = at->get<std::string>();
  }
  // Each point goes through pointFrom, and one unreadable point rejects the whole cursor.
  if (auto sel = j.find("sel"); sel != j.end() && !sel->is_null()) {
    if (!sel->is_array()) return std::nullopt;
    for (const auto& item : *sel) {
      auto pt = pointFrom(item);
      if (!pt) return std::nullopt;
      p.sel.push_back(std::move(*pt));
    }
  }
  return p;
}

}  // namespace

void writeCursor(const std::string& stream, const std::string& session, std::string_view body) {
  if (stream.empty()) return;
  // Stays "null", and the post counts as inactive, unless the body is an object whose "active" is
  // missing or a boolean; {"active":"yes"} is stored as null.
  std::string stored = "null";
  bool active = false;
  auto j = ordered_json::parse(body, nullptr, false);
  if (!j.is_discarded() && j.is_object()) {
    auto it = j.find("active");
    if (it == j.end() || it->is_boolean()) {
      // Compacted: a pretty-printed body must not break the one-line records it is sent in.
      stored = j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
      // A missing "active" counts as false.
      active = it != j.end() && it->get<bool>();
    }
  }
  auto& t = liveTables();
  {
    std::unique_lock lk(t.mu);
    curState& st = t.cursors[stream][session];
    st.cursor = std::move(stored);
    // An inactive post leaves lastActive unchanged, so the session stays active until 60 s after
    // its last active post.
    if (active) st.lastActive = liveClock().now();
  }
  // Called after the subscriber lock is released, since foldMu is never held while the subscriber
  // lock is taken.
  schedulePresence(stream);
}

void schedulePresence(const std::string& stream) {
  {
    std::lock_guard lk(foldMu);
    // insert fails when a fold is already pending, so this request folds into that one.
    if (!foldPending.insert(stream).second) return;
  }
  liveClock().after(kPresenceFold, [stream] {
    {
      std::lock_guard lk(foldMu);
      // Removed before broadcasting, so a post that arrives during the broadcast arms a new fold
      // instead of being missed.
      foldPending.erase(stream);
    }
    broadcastPresence(stream);
  });
}

void broadcastPresence(const std::string& stream) {
  // A bridged stream gets no rosters from here and no lapse timer either.
  if (liveHooks().bridgedAway(stream)) return;
  auto& t = liveTables();
  std::chrono::milliseconds lapse;
  {
    std::shared_lock lk(t.mu);
    if (auto it = t.subs.find(stream); it != t.subs.end()) {
      // One roster per distinct session, however many of its responses follow the stream.
      std::map<std::string, std::string> records;
      for (const auto& [q, s] : it->second) {
        // Each distinct session's roster is built once; a session followed by two responses gets
        // the same text on both queues.
        auto [rec, fresh] = records.try_emplace(s.who.session);
        if (fresh)
          rec->second =
              "{\"type\":\"presence\",\"users\":" + streamRoster(stream, s.who.session) + "}";
        s.queue->tryPush(rec->second);
      }
    }
    // Both calls expect the subscriber lock, so they run inside the shared lock taken above.
    housePresence(stream);
    lapse = nextDecay(stream);
  }
  // -1 means no active cursor is left to lapse, so no re-broadcast is needed.
  if (lapse.count() < 0) return;
  {
    std::lock_guard lk(lapseMu);
    if (!lapsePending.insert(stream).second) return;
  }
  // For example, a cursor last active 20 s ago gives a lapse of 40000 ms, so the timer fires at
  // 40100 ms and the fold that follows shows the session inactive.
  liveClock().after(lapse + kLapseSlack, [stream] {
    {
      std::lock_guard lk(lapseMu);
      lapsePending.erase(stream);
    }
    // Goes through schedulePresence, so the re-broadcast also folds with any pending posts.
    schedulePresence(stream);
  });
}

std::string streamRoster(const std::string& stream, const std::string& session) {
  auto& t = liveTables();
  std::map<std::string, std::string> taken;  // session -> user, in session order
  if (auto it = t.subs.find(stream); it != t.subs.end()) {
    for (const auto& [q, s] : it->second) {
      // try_emplace keeps the first user seen for a session; the asking session and session-less
      // followers are left out.
      if (s.who.session.empty() || s.who.session == session) continue;
      taken.try_emplace(s.who.session, s.who.user);
    }
  }
  const std::map<std::string, curState>* cursors = nullptr;
  if (auto it = t.cursors.find(stream); it != t.cursors.end()) cursors = &it->second;
  auto now = liveClock().now();
  std::string out = "[";
  for (const auto& [sess, user] : taken) {
    // A follower's session that never posted shows a null cursor and is inactive.
    std::string cursor = "null";
    bool active = false;
    if (cursors) {
      if (auto c = cursors->find(sess); c != cursors->end()) {
        cursor = c->second.cursor;
        // Active only while less than kActiveWindow has passed since the last active post; at
        // exactly 60000 ms it is inactive.
        active = c->second.lastActive && now - *c->second.lastActive < kActiveWindow;
      }
    }
    // out holds just "[" before the first row, so commas go only between rows.
    if (out.size() > 1) out += ',';
    out += "{\"session\":" + quoted(sess) + ",\"user\":" + quoted(user) + ",\"cursor\":" + cursor +
           ",\"active\":" + (active ? "true" : "false") + "}";
  }
  out += "]";
  return out;
}

std::chrono::milliseconds nextDecay(const std::string& stream) {
  auto& t = liveTables();
  auto it = t.cursors.find(stream);
  if (it == t.cursors.end()) return std::chrono::milliseconds(-1);
  auto now = liveClock().now();
  std::optional<std::chrono::steady_clock::duration> soonest;
  for (const auto& [sess, st] : it->second) {
    if (!st.lastActive) continue;
    // Time left before this cursor lapses; a post 59.5 s ago leaves 500 ms.
    auto left = kActiveWindow - (now - *st.lastActive);
    // Cursors that have already lapsed are skipped.
    if (left <= left.zero()) continue;
    if (!soonest || left < *soonest) soonest = left;
  }
  if (!soonest) return std::chrono::milliseconds(-1);
  // Rounded up, so the re-broadcast never comes before the lapse.
  return std::chrono::ceil<std::chrono::milliseconds>(*soonest);
}

void housePresence(const std::string& stream) {
  const auto& hooks = liveHooks();
  auto repo = hooks.repoOf(stream);
  if (!repo) return;
  auto& t = liveTables();
  // A house's stream is "@" followed by the owner's name.
  auto house = t.subs.find("@" + repo->owner);
  if (house == t.subs.end()) return;
  // session "" leaves out only the session-less followers, so the house sees every session that
  // has an id.
  std::string rec = "{\"type\":\"presence\",\"repo\":" + quoted(stream) +
                    ",\"users\":" + streamRoster(stream, "") + "}";
  // Permission is checked for each follower's user, so the house's followers may each get the
  // record or not.
  for (const auto& [q, s] : house->second)
    if (hooks.maySee(s.who.user, repo->owner, repo->name)) s.queue->tryPush(rec);
}

std::vector<presence> hereIn(const std::string& stream) {
  auto& t = liveTables();
  std::shared_lock lk(t.mu);
  std::map<std::string, presence> rows;       // by user, in name order
  std::map<std::string, std::string> userOf;  // session -> user
  if (auto it = t.subs.find(stream); it != t.subs.end()) {
    for (const auto& [q, s] : it->second) {
      // Followers without a user get no row.
      if (s.who.user.empty()) continue;
      rows.try_emplace(s.who.user, presence{s.who.user, "", {}});
      userOf.try_emplace(s.who.session, s.who.user);
    }
  }
  if (auto it = t.cursors.find(stream); it != t.cursors.end()) {
    // A session that posts without following is somebody's: the only follower's, if there is
    // just one person here; otherwise nobody can tell whose it is.
    std::string onlyUser = rows.size() == 1 ? rows.begin()->first : "";
    std::map<std::string, LiveClock::time_point> used;  // user -> activity of the shown cursor
    for (const auto& [sess, st] : it->second) {
      auto u = userOf.find(sess);
      const std::string& user = u != userOf.end() ? u->second : onlyUser;
      if (user.empty()) continue;
      // A session that was never active ranks lowest, so any session that was active wins over it.
      auto active = st.lastActive.value_or(LiveClock::time_point::min());
      // A strictly more recently active cursor already shown keeps its place; on a tie, the
      // session that comes later in session order replaces it.
      if (auto prev = used.find(user); prev != used.end() && prev->second > active) continue;
      auto place = cursorPlace(st.cursor);
      // An unreadable cursor is skipped without being recorded in used, so another session of the
      // same user can still supply the row.
      if (!place) continue;
      used[user] = active;
      presence& row = rows[user];
      row.who = user;
      row.at = std::move(place->at);
      row.sel = std::move(place->sel);
    }
  }
  std::vector<presence> out;
  out.reserve(rows.size());
  for (auto& [user, row] : rows) out.push_back(std::move(row));
  return out;
}

std::vector<presence> hereOf(const treeEntry& row) {
  // A nonempty id takes precedence over the key.
  if (!row.id.empty()) return hereIn(row.id);
  if (row.key.starts_with("@")) return hereIn(row.key);
  return {};
}

}  // namespace corvane
