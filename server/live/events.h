// The event log of every stream: numbering, a short in-memory history, and the fan-out of each
// published event to the queues of the stream's followers (see stream.h for the response that
// owns a queue).
//
// A stream is named by a place key, or "@" + a house name for a house; the empty name is no
// stream at all. Numbering starts at 1 with the first event of a stream and lives as long as
// the process; a restart starts again at 0, which clients notice through "reset".
//
// Locks: the history lock guards numbering and retention; the subscriber lock (a reader-writer
// lock shared with cursors and presence, presence.h) guards who follows what. Each stream also
// has an order lock, held from numbering to the end of fan-out, so that followers of one stream
// receive its events in number order. Never publish while holding the subscriber lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"

namespace corvane {

// Events of a stream kept for replay after a reconnect.
constexpr size_t kRetainedEvents = 512;
// Messages a follower may fall behind before it is cut off.
constexpr size_t kQueueMessages = 64;

// One published event as it went out: its number and its complete JSON text.
struct loggedEvent {
  int64_t seq = 0;
  std::string msg;
};

// Publishes one event of `type` on `stream`: the JSON object of `fields` (anything but an
// object counts as empty) with "type" and the next "seq" set over it, keys in ascending order.
// Never waits for a follower: one whose queue is full is cut off instead. Thread-safe; nothing
// happens for an empty stream name, and no number is used up.
void emit(const std::string& stream, const std::string& type);
void emit(const std::string& stream, const std::string& type, const nlohmann::json& fields);

// Republishes an event that arrived as JSON text (from the cloud): its string "type" (else "")
// becomes the type and the whole object the fields, so everything but its "seq" survives.
// Text that is not a JSON object is dropped.
void relayEvent(const std::string& stream, std::string_view text);

// Offers `msg` to every queue of `stream` without waiting; queues that are full are closed and
// dropped from the stream, which ends their responses (the client resumes from its last seq).
void fanOut(const std::string& stream, const std::string& msg);

struct EventsSince {
  std::vector<loggedEvent> events;  // retained events numbered above `since`, oldest first
  int64_t latest = 0;               // the stream's last number
  bool ok = false;                  // the history continues the client's sequence without a gap
};
// What a client that has seen up to `since` missed.
EventsSince logSince(const std::string& stream, int64_t since);

// True for a request that wants an event stream: method exactly "GET" and an "Accept" header
// that contains "text/event-stream".
bool live(const http::Request& r);

// True when `stream` has at least one follower (the keeper asks, to know whether anyone still
// looks at a place). Takes the subscriber lock for reading.
bool listening(const std::string& stream);

}  // namespace corvane
