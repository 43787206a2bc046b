// Which ".plim" metadata paths a place shares with its cloud copy. `after` is the part of a
// path after its ".plim/" segment (store/plim_store.h, cutPlim).
#pragma once

#include <string_view>

namespace corvane {

// "members", "domains", or anything under "members/" or "domains/": kept by the cloud.
bool cloudHeld(std::string_view after);
// "chats" or anything under "chats/".
bool underChats(std::string_view after);

}  // namespace corvane
