// What the machine verbs ask of the desktop: running a helper program with a time limit, the
// system's folder picker and showing a file in the file manager.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace corvane {

// Runs `program` (a path, or a name looked up on PATH) with `args` and returns its standard
// output. A run that takes longer than 5 minutes is killed (kTimeout); a program that cannot
// start, exits with a failure status or is killed is an error. Never runs a shell.
// Thread-safe; blocks until the program ends.
Result<std::string> say(const std::string& program, const std::vector<std::string>& args);

// The folder that the user picked in the system's folder dialog, without a trailing "/"; ""
// when the user cancelled or no dialog program (zenity) is installed.
std::string chooseFolder();

// Opens the folder that holds `path` in the file manager (gio, else xdg-open). Failures are
// not reported: there is nothing a caller could do about a missing file manager.
void revealPath(const std::string& path);

}  // namespace corvane
