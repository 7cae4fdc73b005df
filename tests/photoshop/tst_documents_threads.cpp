// The document id set reached from several threads at once: a layer tool's check prunes it
// while the export forgets the document it saved and a run records the one it finished.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/app_state.h"
#include "photoshop/documents.h"
#include "photoshop/fake_application.h"
#include "test_support.h"

namespace vireola::photoshop {
namespace {

using testing::FakeApplication;

class DocumentIdsAcrossThreads : public testing::BridgeTest {};

TEST_F(DocumentIdsAcrossThreads, PruningWhileAnotherWorkerAddsAndRemovesLosesNothing) {
  constexpr int ROUNDS = 5000;
  app_state()._open_vireola_ids = {1};
  // Photoshop has documents 1 and 2 open; 1 is always recorded, so no check finds the set empty.
  auto app = std::make_shared<FakeApplication>(testing::answer("1,2"));

  std::atomic<int> false_answers{0};
  std::thread layer_tool([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      if (!_vireola_doc_open(app)) ++false_answers;
    }
  });
  std::thread other_worker([] {
    for (int i = 0; i < ROUNDS; ++i) {
      app_state()._open_vireola_ids.insert(2);  // a finished run records its document
      app_state()._open_vireola_ids.erase(2);   // the export forgets the one it saved
    }
  });
  layer_tool.join();
  other_worker.join();

  EXPECT_EQ(false_answers.load(), 0);
  EXPECT_EQ(app_state()._open_vireola_ids, (std::set<std::int64_t>{1}));
}

}  // namespace
}  // namespace vireola::photoshop
