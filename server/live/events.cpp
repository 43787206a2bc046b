#include "live/events.h"

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "http/json_out.h"
#include "live/subscribers.h"

namespace corvane {

namespace {

// The numbering and retained events of one stream. Entries are never removed, so a pointer to
// one stays valid for the life of the process.
struct StreamHistory {
  int64_t last = 0;
  std::deque<loggedEvent> kept;
  // Held from numbering to the end of fan-out: two events published at once on one stream
  // reach every follower in number order, so no client drops a lower number as already seen.
  std::mutex order;
};

std::mutex historyMu;  // the history lock

std::map<std::string, std::unique_ptr<StreamHistory>>& histories() {
  // Never destroyed, like the subscriber tables: stream responses may still be ending on their
  // own threads while the process exits.
  static auto* table = new std::map<std::string, std::unique_ptr<StreamHistory>>;
  return *table;
}

StreamHistory& historyOf(const std::string& stream) {
  std::lock_guard lk(historyMu);
  auto& h = histories()[stream];
  if (!h) h = std::make_unique<StreamHistory>();
  return *h;
}

// One line of JSON: the shared encoder (escaped "<", ">", "&", invalid UTF-8 replaced) without
// its final line feed, so the text fits one "data:" line.
std::string oneLine(const nlohmann::json& v) {
  std::string text = http::jsonText(v);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

LiveTables& liveTables() {
  // Never destroyed: see histories().
  static auto* tables = new LiveTables;
  return *tables;
}

std::shared_ptr<EventQueue> subscribe(const std::string& stream, const sub& who) {
  auto queue = std::make_shared<EventQueue>(kQueueMessages);
  auto& t = liveTables();
  std::unique_lock lk(t.mu);
  t.subs[stream][queue.get()] = Subscriber{queue, who};
  return queue;
}

void unsubscribe(const std::string& stream, const std::shared_ptr<EventQueue>& queue,
                 const std::string& session) {
  auto& t = liveTables();
  std::unique_lock lk(t.mu);
  bool sessionStays = false;
  if (auto it = t.subs.find(stream); it != t.subs.end()) {
    it->second.erase(queue.get());
    for (const auto& [q, s] : it->second)
      if (s.who.session == session) sessionStays = true;
    if (it->second.empty()) t.subs.erase(it);
  }
  if (session.empty() || sessionStays) return;
  if (auto it = t.cursors.find(stream); it != t.cursors.end()) {
    it->second.erase(session);
    if (it->second.empty()) t.cursors.erase(it);
  }
}

void emit(const std::string& stream, const std::string& type) {
  emit(stream, type, nlohmann::json::object());
}

void emit(const std::string& stream, const std::string& type, const nlohmann::json& fields) {
  if (stream.empty()) return;
  nlohmann::json m = fields.is_object() ? fields : nlohmann::json::object();
  m["type"] = type;
  StreamHistory& h = historyOf(stream);
  std::lock_guard order(h.order);
  std::string text;
  {
    std::lock_guard lk(historyMu);
    m["seq"] = ++h.last;
    text = oneLine(m);
    h.kept.push_back(loggedEvent{h.last, text});
    while (h.kept.size() > kRetainedEvents) h.kept.pop_front();
  }
  fanOut(stream, text);
}

void relayEvent(const std::string& stream, std::string_view text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  std::string type;
  if (auto it = j.find("type"); it != j.end() && it->is_string()) type = it->get<std::string>();
  emit(stream, type, j);
}

void fanOut(const std::string& stream, const std::string& msg) {
  auto& t = liveTables();
  std::vector<const EventQueue*> full;
  {
    std::shared_lock lk(t.mu);
    auto it = t.subs.find(stream);
    if (it == t.subs.end()) return;
    for (const auto& [q, s] : it->second)
      if (!s.queue->tryPush(msg)) full.push_back(q);
  }
  if (full.empty()) return;
  std::unique_lock lk(t.mu);
  auto it = t.subs.find(stream);
  if (it == t.subs.end()) return;
  for (const EventQueue* q : full) {
    auto e = it->second.find(q);
    if (e == it->second.end()) continue;  // its response ended meanwhile
    e->second.queue->close();
    it->second.erase(e);
  }
  if (it->second.empty()) t.subs.erase(it);
}

EventsSince logSince(const std::string& stream, int64_t since) {
  EventsSince out;
  std::lock_guard lk(historyMu);
  auto found = histories().find(stream);
  if (found == histories().end()) {
    out.ok = since == 0;
    return out;
  }
  const StreamHistory& h = *found->second;
  out.latest = h.last;
  if (since >= h.last) {
    out.ok = since == h.last;
    return out;
  }
  if (!h.kept.empty() && since + 1 >= h.kept.front().seq) {
    for (const auto& e : h.kept)
      if (e.seq > since) out.events.push_back(e);
    out.ok = true;
  }
  return out;
}

bool live(const http::Request& r) {
  return r.method == "GET" &&
         r.headers.get("Accept").find("text/event-stream") != std::string::npos;
}

bool listening(const std::string& stream) {
  auto& t = liveTables();
  std::shared_lock lk(t.mu);
  auto it = t.subs.find(stream);
  return it != t.subs.end() && !it->second.empty();
}

}  // namespace corvane
