/*
 * Tells whether a path after ".plim/" is one top name, or lies under it, for cloud-held and chat
 * paths.
 */
#include "place/plim_paths.h"

namespace corvane {

namespace {

// True for "members" or "members/x" and false for "membersx": the byte right after the prefix must
// be a slash.
bool isOrUnder(std::string_view path, std::string_view name) {
  return path == name || (path.size() > name.size() && path.substr(0, name.size()) == name &&
                          path[name.size()] == '/');
}

}  // namespace

bool cloudHeld(std::string_view after) {
  return isOrUnder(after, "members") || isOrUnder(after, "domains");
}

bool underChats(std::string_view after) { return isOrUnder(after, "chats"); }

}  // namespace corvane
