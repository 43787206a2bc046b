// The description files of the home folder ($HOME/Corvane): ".machine", the address at which
// the running machine server listens, read by the plim command; and "CLAUDE.md", the
// instructions for a coding agent working there.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The home folder: $HOME + "/Corvane" ("" when HOME is unset or empty).
std::string homeFolder();

// Whether the address recorded in `file` belongs to a live server: the file's trimmed content
// (missing or unreadable: empty) parsed as an http(s) URL with a host; true when a TCP
// connection to its host and port (80/443 by scheme when none) opens within a second. The
// connection is closed at once.
bool answered(const std::string& file);

// The agent instructions: the home folder's first paragraph, an empty line, then `prompt` with
// every backtick directly followed by "plim" turned into a backtick followed by `launcher`
// (the double-quoted executable path, a blank and "plim").
std::string agentInstructions(std::string_view prompt, std::string_view launcher);

// Describes the home folder for the server listening at `localAddress` (its base address,
// "http://127.0.0.1:PORT"): creates the folder, and unless another live server is recorded in
// ".machine", removes the files of earlier versions ("plim", "plim.cmd", "AGENTS.md") and
// writes ".machine" and "CLAUDE.md" (0644, each replaced whole). A record naming this very
// server is refreshed. Every file error is ignored; reports nothing. Meant to run as a
// background task once the listener is open.
void describeShelf(const std::string& localAddress);

}  // namespace corvane
