#include "run_driver.h"

#include <QCoreApplication>
#include <thread>

#include "app/run_worker.h"

namespace vireola::simrun {

bool run_to_end(std::chrono::milliseconds limit) {
  start_processing();
  const auto end = std::chrono::steady_clock::now() + limit;
  while (detail::worker_running()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Outside exec() deferred deletions wait for a loop that never starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The worker's last posted window changes.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return true;
}

}  // namespace vireola::simrun
