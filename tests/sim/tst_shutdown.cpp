// The editor ends with the application object, as Photoshop's process would vanish: handles
// then fail as calls to a Photoshop that is gone, and a script caught in a loop does not hold
// the program's exit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "sim/editor.h"
#include "sim/sim_application.h"

namespace vireola::sim {
namespace {

TEST(SimShutdown, EndsWithTheApplicationObject) {
  photoshop::ApplicationPtr app;
  std::thread stuck;
  std::int32_t stuck_failure = 0;
  std::atomic<bool> stuck_returned{false};
  {
    int argc = 1;
    char name[] = "sim_shutdown_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication qapp(argc, argv);
    app = make_application();
    EXPECT_EQ(app->do_javascript("6*7"), photoshop::ScriptValue("42"));
    stuck = std::thread([&] {
      try {
        make_application()->do_javascript("for(;;){}");
      } catch (const photoshop::ComError& e) {
        stuck_failure = e.hresult();
      }
      stuck_returned = true;
    });
    // Let the endless script reach the editor before the application goes.
    // A script that never reaches the editor must fail the test, not spin it forever.
    while (!Editor::instance().script_running() && !stuck_returned) std::this_thread::yield();
    EXPECT_FALSE(stuck_returned) << "the endless script returned before the shutdown";
  }
  stuck.join();
  EXPECT_EQ(stuck_failure, photoshop::HRESULT_RPC_S_CALL_FAILED);
  try {
    app->version();
    ADD_FAILURE() << "a stopped editor answered";
  } catch (const photoshop::ComError& e) {
    EXPECT_EQ(e.hresult(), photoshop::HRESULT_RPC_E_DISCONNECTED);
  }
  // A person's action after the end is not carried out, and says so at once.
  std::optional<std::string> failure;
  bool heard = false, ran = false;
  Editor::instance().queue_user_call([&] { ran = true; },
                                     [&](std::optional<std::string> f) {
                                       heard = true;
                                       failure = std::move(f);
                                     });
  EXPECT_TRUE(heard);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(failure && !failure->empty());
  Editor::instance().quit_later();  // nothing left to quit: returns quietly
}

}  // namespace
}  // namespace vireola::sim
