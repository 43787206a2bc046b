// Background tasks: detached threads that never take the process down.
#pragma once

#include <functional>

namespace corvane {

// Runs `f` on a new detached thread. Whatever it throws is caught and dropped: background
// work reports nothing and retries on its own schedule.
void spawnTask(std::function<void()> f);

}  // namespace corvane
