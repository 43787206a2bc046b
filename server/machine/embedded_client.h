// The client files built into the program.
#pragma once

#include <memory>

#include "base/client_files.h"

namespace corvane {

// The copy of client/ made at build time.
std::shared_ptr<ClientFiles> builtInClient();

// Fixes the process's client files: the folder named by CORVANE_SRC, read live, when it is set
// and non-empty; else the built-in copy.
void chooseClient();

}  // namespace corvane
