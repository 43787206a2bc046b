// The tables behind the subscriber lock, shared by the event fan-out, the stream responses and
// presence. Internal to this folder.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "base/signal.h"
#include "live/live_clock.h"

namespace corvane {

using EventQueue = Mailbox<std::string>;

// Who follows a stream: the person's name ("you" for the unnamed local user) and the browser
// session ("" for followers that carry no presence).
struct sub {
  std::string user;
  std::string session;
};

struct Subscriber {
  std::shared_ptr<EventQueue> queue;
  sub who;
};

// The cursor of one session in one stream: the JSON text as posted (compacted), or "null".
struct curState {
  std::string cursor = "null";
  std::optional<LiveClock::time_point> lastActive;  // unset until an active post
};

struct LiveTables {
  std::shared_mutex mu;  // the subscriber lock
  // stream -> queue -> follower
  std::map<std::string, std::map<const EventQueue*, Subscriber>> subs;
  // stream -> session -> cursor
  std::map<std::string, std::map<std::string, curState>> cursors;
};

LiveTables& liveTables();

// Registers a new queue of kQueueMessages for `who` on `stream` (subscriber lock, writing).
std::shared_ptr<EventQueue> subscribe(const std::string& stream, const sub& who);
// Removes the queue from `stream` (if fan-out has not already done so) and, when no other
// follower of the stream has the same non-empty session, forgets that session's cursor there
// (subscriber lock, writing).
void unsubscribe(const std::string& stream, const std::shared_ptr<EventQueue>& queue,
                 const std::string& session);

}  // namespace corvane
