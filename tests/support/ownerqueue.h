#pragma once
// The owner (UI) thread of the tests: what the job runner and the marshalling sink post is kept
// here and run when the test drains the queue, as an event loop would run it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/job.h"

namespace corvana::test {

class TOwnerQueue {
public:
  TPostToOwner Post() {
    return [this](std::function<void()> f) {
      std::lock_guard<std::mutex> lock(FMutex);
      FItems.push_back(std::move(f));
      FChanged.notify_all();
    };
  }
  // Runs what is posted until done() holds (checked after each item and when idle).
  void RunUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait_for(lock, std::chrono::milliseconds(5), [&] { return !FItems.empty(); });
        if (FItems.empty()) continue;
        f = std::move(FItems.front());
        FItems.pop_front();
      }
      f();
    }
  }
  size_t Pending() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FItems.size();
  }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::function<void()>> FItems;
};

}  // namespace corvana::test
