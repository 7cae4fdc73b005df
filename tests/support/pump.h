#pragma once
// Lets the window thread turn its event loop while a test waits for a worker.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vireola::testing {

// Processes window events until `done` holds or `limit` passes; returns `done()`. The limit
// only keeps a broken build from hanging the suite.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Outside exec() deferred deletions wait for a loop that tests never start.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs `body` on a worker thread while the window thread turns its event loop.
template <class Body>
void on_worker(Body body) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    body();
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done.load(); }));
  t.join();
}

}  // namespace vireola::testing
