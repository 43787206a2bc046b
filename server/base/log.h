// The only log: standard error, one line per event, with a date and time prefix.
#pragma once

#include <string_view>

namespace corvane {

// Writes "YYYY/MM/DD HH:MM:SS " + text + "\n" to standard error in one write, so lines from
// different threads never interleave.
void logLine(std::string_view text);

}  // namespace corvane
