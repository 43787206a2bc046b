// Who is looking at a place and where: the last cursor each browser session posted per stream,
// rosters pushed to the stream's followers when that changes, and the compact who-is-here list
// of listings and of the ".plim/here" path.
//
// A roster row is {"session","user","cursor","active"}; "active" is true for a session that
// posted an active cursor in the last 60 seconds. Rosters go out as the unnumbered record
// {"type":"presence","users":[...]}, never retained or replayed.
//
// Locks: the cursor table shares the subscriber lock with the event fan-out (events.h).
// writeCursor and the end of a stream response hold it for writing; broadcastPresence and
// hereIn for reading. The fold and lapse timers have their own mutexes, never held while the
// subscriber lock is taken. Times come from liveClock() (live_clock.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "store/tree_entry.h"

namespace corvane {

// Cursor posts within this time fold into one roster broadcast.
constexpr std::chrono::milliseconds kPresenceFold{80};
// How long an active post keeps its session "active".
constexpr std::chrono::milliseconds kActiveWindow{60000};
// The lapse re-broadcast comes this long after the lapse itself.
constexpr std::chrono::milliseconds kLapseSlack{100};

// Stores the cursor of `session` in `stream`. A body that is a JSON object whose "active" (if
// present) is a boolean is stored compacted to one line of JSON, and an "active": true post
// marks the session active from now; anything else is stored as null and counts as inactive.
// Then asks for a broadcast (schedulePresence). Nothing is kept for an empty stream name.
void writeCursor(const std::string& stream, const std::string& session, std::string_view body);

// Asks for one broadcast about kPresenceFold from now; a request while one is pending is folded
// into it.
void schedulePresence(const std::string& stream);

// Sends every follower of `stream` the roster as its own session sees it, without waiting (a
// full queue loses that record only), tells the owning house (housePresence) and sets up the
// re-broadcast at the next activity lapse. Does nothing for a stream relayed by a cloud bridge.
void broadcastPresence(const std::string& stream);

// The JSON array of the roster of `stream` as `session` sees it: every session of a follower
// except its own and the session-less ones, each once, sorted by session id ("[]" for none).
// Call with the subscriber lock held.
std::string streamRoster(const std::string& stream, const std::string& session);

// The time until the next active cursor of `stream` lapses, or -1 ms when none will.
// Call with the subscriber lock held.
std::chrono::milliseconds nextDecay(const std::string& stream);

// For a stream that names a repository by id (live_hooks.h, repoOf): offers the full roster as
// {"type":"presence","repo":stream,"users":[...]} to followers of the owner's house stream who
// may see the repository. Nothing for other streams. Call with the subscriber lock held.
void housePresence(const std::string& stream);

// The who-is-here list of `stream`: one row per person, with the cursor of their most recently
// active session, sorted by name. Takes the subscriber lock for reading.
std::vector<presence> hereIn(const std::string& stream);
// hereIn of a listing row's "id" when it has one, else of its "key" when that is a house
// ("@..."), else empty.
std::vector<presence> hereOf(const treeEntry& row);

}  // namespace corvane
