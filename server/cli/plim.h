// The plim command: the corvane program acting as a command-line client of a place. Every
// command becomes one or two HTTP requests to the running machine server (or to the place
// named by PLIM_AT); their answers are copied to the output as they arrive.
#pragma once

#include <string>

namespace corvane::cli {

// Runs the command with its words (argv[0..argc) are the words after "plim"). Standard output
// gets only answer bodies; standard error only failure texts. Returns the exit status: 0 when
// every request was answered below 300, else 1 ("plim isn't running", "not a plim folder", the
// usage line, an error's text, or an answer's body followed by its status line).
int plim(int argc, char** argv);

// The machine server's base address: the trimmed content of $HOME/Corvane/.machine when that
// is not blank, else "http://127.0.0.1:" + CORVANE_PORT ("7333" when unset or empty).
std::string machineAddress();

// "404 Not Found": the code and its standard reason phrase (the code alone when unknown).
std::string statusText(int status);

}  // namespace corvane::cli
