/*
 * Runs f on a detached thread and drops any exception it throws.
 */
#include "base/task.h"

#include <thread>

namespace corvane {

void spawnTask(std::function<void()> f) {
  std::thread([f = std::move(f)] {
    try {
      f();
    } catch (...) {
    }
  }).detach();
}

}  // namespace corvane
