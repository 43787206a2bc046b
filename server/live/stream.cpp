#include "live/stream.h"

#include <charconv>
#include <optional>
#include <shared_mutex>

#include "base/strings.h"
#include "http/sse.h"
#include "live/events.h"
#include "live/live_hooks.h"
#include "live/presence.h"
#include "live/subscribers.h"

namespace corvane {

namespace {

// The client's last seen number: absent, empty or unparsable means a fresh start.
std::optional<int64_t> lastEventId(const http::Request& r) {
  if (!r.headers.has("Last-Event-ID")) return std::nullopt;
  std::string text = r.headers.get("Last-Event-ID");
  std::string_view v = trim(text);
  if (v.starts_with('+')) v.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, 10);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// One "data:" record. Messages are single lines of JSON; should one ever hold a line break,
// each line becomes a "data:" line of the same record, as the format requires.
void appendRecord(std::string& out, std::string_view msg) {
  if (msg.find_first_of("\r\n") == std::string_view::npos) {
    out += "data: ";
    out += msg;
    out += "\n\n";
    return;
  }
  for (std::string_view line : split(msg, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += "data: ";
    out += line;
    out += '\n';
  }
  out += '\n';
}

std::string opening(const char* type, int64_t seq) {
  return std::string("{\"type\":\"") + type + "\",\"seq\":" + std::to_string(seq) + "}";
}

// Tells the house's followers about every followed repository of the house.
void presenceOfHouse(const std::string& stream) {
  const auto& hooks = liveHooks();
  std::string owner = stream.substr(1);
  auto& t = liveTables();
  std::shared_lock lk(t.mu);
  for (const auto& [name, followers] : t.subs) {
    auto repo = hooks.repoOf(name);
    if (repo && repo->owner == owner) housePresence(name);
  }
}

}  // namespace

void serveStream(http::ResponseWriter& w, http::Request& r, const std::string& stream,
                 const std::string& user, const std::string& session, const StreamOptions& opts) {
  w.header().set("Content-Type", "text/event-stream");
  w.header().set("Cache-Control", "no-cache");
  w.header().set("Connection", "keep-alive");

  auto queue = subscribe(stream, sub{user, session});
  // The client going away (or the server closing it) ends the wait on the queue at once.
  r.done().onFire([weak = std::weak_ptr<EventQueue>(queue)] {
    if (auto q = weak.lock()) q->close();
  });
  liveHooks().attend(stream);
  if (!session.empty()) broadcastPresence(stream);
  if (stream.starts_with("@")) presenceOfHouse(stream);

  std::optional<int64_t> since = lastEventId(r);
  EventsSince missed = logSince(stream, since.value_or(0));
  std::string out;
  if (!since) {
    appendRecord(out, opening("connected", missed.latest));
  } else if (missed.ok) {
    appendRecord(out, opening("connected", *since));
    for (const auto& e : missed.events) appendRecord(out, e.msg);
  } else {
    appendRecord(out, opening("reset", missed.latest));
  }
  bool alive = http::startEventStream(w) && w.write(out) && w.flush();

  auto nextBeat = std::chrono::steady_clock::now() + opts.heartbeat;
  while (alive && !r.done().fired()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= nextBeat) {
      alive = http::writeEventComment(w, "hb");
      nextBeat = now + opts.heartbeat;
      continue;
    }
    auto msg = queue->pop(std::chrono::ceil<std::chrono::milliseconds>(nextBeat - now));
    if (!msg) {
      if (queue->closed()) break;  // cut off (everything queued was written) or client gone
      continue;
    }
    // Whatever else is already waiting goes out in the same write.
    out.clear();
    appendRecord(out, *msg);
    for (size_t i = 1; i < kQueueMessages; i++) {
      auto more = queue->pop(std::chrono::milliseconds(0));
      if (!more) break;
      appendRecord(out, *more);
    }
    alive = w.write(out) && w.flush();
  }

  unsubscribe(stream, queue, session);
  if (!session.empty()) broadcastPresence(stream);
}

}  // namespace corvane
