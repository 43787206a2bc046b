// The machine server's life: find git, listen on the loopback interface, print the address,
// and live exactly as long as standard input stays open.
#pragma once

#include <string>

#include "base/error.h"

namespace corvane {

// Never returns: exits 1 (with a dated log line) when the listener cannot open, else 0 as
// soon as standard input ends or fails.
[[noreturn]] void serveLocal();

// Listens on "127.0.0.1:" + CORVANE_PORT ("7333" when unset or empty; the value is used as it
// stands, "0" lets the system choose), records the local base address and serves every request
// with serveMachine on a background thread. The socket is listening when this returns.
Status openLocalPlace();

// "http://127.0.0.1:PORT", the address actually bound; "" before openLocalPlace succeeded.
std::string localBaseAddress();

// On Windows, installs git in the background when none was found; elsewhere there is no
// installer to ask, so it does nothing.
void askForGit();

}  // namespace corvane
