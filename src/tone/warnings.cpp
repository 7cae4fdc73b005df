/*
 * Holds the process-wide warning sink behind a mutex: one function swaps it, the other delivers
 * through it.
 */
#include "tone/warnings.h"

#include <memory>
#include <mutex>
#include <utility>

namespace vireola::tone {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const WarningSink> current_sink;

}  // namespace

void set_warning_sink(WarningSink sink) {
  auto next = sink ? std::make_shared<const WarningSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex);
  current_sink = std::move(next);
}

namespace detail {

void warn(std::string_view message) {
  // The copy keeps the old sink alive, and calling it unlocked lets a sink install another without
  // deadlock.
  std::shared_ptr<const WarningSink> sink;
  {
    std::lock_guard lock(sink_mutex);
    sink = current_sink;
  }
  if (sink) (*sink)(message);
}

}  // namespace detail
}  // namespace vireola::tone
