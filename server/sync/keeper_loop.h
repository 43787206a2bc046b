// The loop of one keeper, one pass at a time: what it scans when, what it publishes, when it
// saves and when it retires. keeper.cpp runs it on the keeper's task with the ticker of the
// keeper clock; tests drive passes by hand on a clock that moves only when told.
//
// Timing, measured on the keeper clock:
//   ticker                                   1 s
//   least spacing of scans under poke floods 1 s (a flood: pokes arrive during two scans
//                                            of pokes in a row)
//   rescan of a clean, watched folder        after 180 s without a scan
//   polling of a clean, unwatched folder     every 5th tick; every tick within 2 s of a change
//   quiet time before saving                 2 s since the last change
//   longest unsaved while changes go on      15 s since the first unsaved change (also when
//                                            every scan finds something new)
//   retiring of an idle away visitor         more than 15 s since the last change or save,
//                                            and nobody follows the key's stream
//   changed paths that make "tree" "reset"   more than 256
//   refresh of the index's stat data         2 s after the start and after refs move (a
//                                            commit or checkout writes files and index at
//                                            once), retried a second later while a repository
//                                            operation holds the key or git seems busy
#pragma once

#include <memory>
#include <optional>

#include "sync/keeper.h"
#include "sync/keeper_clock.h"

namespace corvane {

class KeepLoop {
 public:
  // Takes the first stamps of the folder now; the keeper starts dirty, so its first quiet scan
  // saves.
  KeepLoop(std::shared_ptr<keeper> k, std::shared_ptr<KeeperClock> clock);

  // One pass for a tick or a poke. False once the keeper has ended (its key no longer maps to
  // a folder, or it was retired or replaced); the loop must then stop.
  bool pass(Woke why);

  bool dirty() const { return dirty_; }

 private:
  using time_point = KeeperClock::time_point;
  bool scan(bool poked);
  void refresh();
  void changedAt(time_point t);

  std::shared_ptr<keeper> k_;
  std::shared_ptr<KeeperClock> clock_;
  Stamps prev_;
  bool dirty_ = true;
  bool backlog_ = false;
  int pokedDuringScans_ = 0;  // scans of pokes in a row during which another poke arrived
  time_point lastChange_, dirtySince_, lastScan_;
  std::optional<time_point> refreshAt_;
  uint64_t ticks_ = 0;
};

// Runs the keeper's loop to its end on the calling thread, with a ticker of `clock`; then
// stops the keeper's notifications.
void keep(std::shared_ptr<keeper> k, std::shared_ptr<KeeperClock> clock);

}  // namespace corvane
