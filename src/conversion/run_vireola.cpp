#include "conversion/run_vireola.h"

#include <mutex>
#include <utility>

#include "conversion/stages/base_removal.h"
#include "conversion/stages/connection.h"
#include "conversion/stages/intake.h"
#include "conversion/stages/layer_stack.h"
#include "conversion/stages/run_end.h"
#include "conversion/stages/samplings.h"

namespace vireola {
namespace {

struct Body {
  std::mutex mutex;
  std::function<void()> fn;
};

Body& body() {
  static Body b;
  return b;
}

}  // namespace

namespace conversion {

const std::vector<Stage>& run_plan() {
  static const std::vector<Stage> plan{
      {"run start and file intake", stages::run_intake},
      {"Photoshop connection and document checks", stages::run_connection},
      {"samplings and analysis zone", stages::run_samplings},
      {"base removal and the COLOR curve", stages::run_base_removal},
      {"adjustment-layer stack", stages::run_layer_stack},
      {"run end", stages::run_end},
  };
  return plan;
}

void set_run_body(std::function<void()> fn) {
  auto& b = body();
  std::lock_guard lock(b.mutex);
  b.fn = std::move(fn);
}

}  // namespace conversion

void run_vireola() {
  std::function<void()> fn;
  {
    auto& b = body();
    std::lock_guard lock(b.mutex);
    fn = b.fn;
  }
  if (fn) {
    fn();
    return;
  }
  conversion::RunContext ctx;
  conversion::run_stages(ctx, conversion::run_plan());
}

}  // namespace vireola
