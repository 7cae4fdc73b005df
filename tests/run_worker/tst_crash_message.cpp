// The crash classification: categories in their order over the whole chain, HRESULT reading.
#include <gtest/gtest.h>

#include <new>
#include <system_error>

#include "app/run_worker.h"
#include "core/app_state.h"
#include "core/errors.h"
#include "photoshop/application.h"

namespace vireola {
namespace {

using detail::_crash_message;
using detail::_hres;
using photoshop::ComError;

// Checks how a chain of exceptions becomes the one text shown to the user. The helpers build
// chains in two ways: a cause attached to an error, or an error raised while another is being
// handled. _crash_message tries its categories over the links and falls back to a text with the
// step and the log file from app_state, so the fixture sets both to known values. _hres is tested
// apart, for the number it reads from a COM failure.
const std::string DISK_FULL =
    "\nDisk full: free space on your system drive or set another scratch disk in Photoshop "
    "(Preferences > Scratch Disks).";
const std::string NO_MEMORY = "\nNot enough memory: close other applications and retry.";
const std::string GONE = "\nPhotoshop stopped responding or was closed.";

// The error is taken by value, so the cause goes into the copy that make_exception_ptr then
// stores.
std::exception_ptr with_cause(RunError error, std::exception_ptr cause) {
  error.set_cause(std::move(cause));
  return std::make_exception_ptr(error);
}

// `outer` raised while `inner` was being handled: `inner` becomes its context.
template <class Outer, class Inner>
std::exception_ptr during(Inner inner, Outer make_outer) {
  try {
    throw inner;
  } catch (...) {
    try {
      // The outer error is built here, inside the handler, while `inner` is the current exception.
      // Built before the throw, it would have no context to pick up, which is why a factory is
      // passed and not an object.
      throw make_outer();
    } catch (...) {
      return std::current_exception();
    }
  }
}

class CrashMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    app_paths().log_file = "/var/log/vireola/vireola_debug.log";
    app_state().current_step = 7;
  }
  // Repeats by hand the step and the log path that SetUp stores; change them together.
  std::string unexpected() {
    return "\nUnexpected error at step 7/33 - please send the log file to " +
           std::string(SUPPORT_ADDRESS) + "\n/var/log/vireola/vireola_debug.log";
  }
};

TEST_F(CrashMessage, EachCategoryFromAnyLinkOfTheChain) {
  // Takes the code in its usual unsigned hex form; to_hresult makes it the signed value ComError
  // holds, so 0x800706BA becomes -2147023174.
  auto com = [](std::uint32_t hr) {
    return std::make_exception_ptr(ComError(photoshop::to_hresult(hr), "call failed"));
  };
  struct Case {
    const char* what;
    std::exception_ptr error;
    std::string message;
  } cases[] = {
      {"server unavailable as the cause",
       with_cause(RunError("Step failed: open_doc_ids"), com(0x800706BA)), GONE},
      {"disconnected", com(0x80010108), GONE},
      {"call failed", com(0x800706BE), GONE},
      {"another HRESULT", with_cause(RunError("Step failed: x"), com(0x80020009)), unexpected()},
      {"run_jsx's scratch-disk error",
       std::make_exception_ptr(RunError("Photoshop scratch disk full — please restart Photoshop")),
       DISK_FULL},
      {"errno 28", std::make_exception_ptr(std::system_error(28, std::generic_category())),
       DISK_FULL},
      {"errno 13", std::make_exception_ptr(std::system_error(13, std::generic_category())),
       unexpected()},
      {"capitals differ", std::make_exception_ptr(RunError("Scratch Disk Full")), unexpected()},
      {"out of memory", std::make_exception_ptr(std::bad_alloc()), NO_MEMORY},
      {"out of memory as a context",
       during(std::bad_alloc(), [] { return RunError("Step failed: flatten"); }), NO_MEMORY},
      // The order of the categories decides, not the depth in the chain.
      {"disk full deeper than out of memory",
       [] {
         try {
           throw RunError("Photoshop scratch disk full — please restart Photoshop");
         } catch (...) {
           try {
             // The thrown object is a bad_alloc that also carries the RunError as a standard
             // nested exception, so this link is not made by set_cause.
             std::throw_with_nested(std::bad_alloc());
           } catch (...) {
             return std::current_exception();
           }
         }
       }(),
       DISK_FULL},
      {"plain error", std::make_exception_ptr(std::runtime_error("boom")), unexpected()},
      {"not even an exception", std::make_exception_ptr(42), unexpected()},
  };
  for (const auto& c : cases) EXPECT_EQ(_crash_message(c.error), c.message) << c.what;
}

TEST_F(CrashMessage, ContextsThatPointAtEachOtherEndTheWalk) {
  auto a = std::make_exception_ptr(RunError("first"));
  auto b = std::make_exception_ptr(RunError("Photoshop scratch disk full — please restart"));
  // Rethrowing and catching by reference reaches the object that the exception_ptr shares, so the
  // link is made in the original and not in a copy.
  auto link = [](const std::exception_ptr& from, std::exception_ptr to) {
    try {
      std::rethrow_exception(from);
    } catch (Error& e) {
      e.set_cause(std::move(to));
    }
  };
  link(a, b);
  link(b, a);
  EXPECT_EQ(_crash_message(a), DISK_FULL);  // reached b, then stopped at a
  // Each error holds a counted pointer to the other; unless one link is cut, neither would be
  // freed.
  link(b, nullptr);                         // no cycle left behind
}

TEST_F(CrashMessage, StepZeroAndTheLogFileOnTheirOwnLine) {
  // Zero is printed like any other step and is not treated as missing.
  app_state().current_step = 0;
  EXPECT_EQ(_crash_message(std::make_exception_ptr(RunError("x"))),
            "\nUnexpected error at step 0/33 - please send the log file to " +
                std::string(SUPPORT_ADDRESS) + "\n/var/log/vireola/vireola_debug.log");
}

TEST_F(CrashMessage, HresultOnlyFromComFailures) {
  // 0x80010108 is 2147549448 unsigned; less 4294967296 that gives the signed -2147417848.
  EXPECT_EQ(_hres(std::make_exception_ptr(ComError(photoshop::HRESULT_RPC_E_DISCONNECTED, ""))),
            std::optional<std::int32_t>(-2147417848));
  EXPECT_EQ(
      _hres(std::make_exception_ptr(ComError(photoshop::HRESULT_RPC_S_SERVER_UNAVAILABLE, ""))),
      std::optional<std::int32_t>(-2147023174));
  EXPECT_EQ(_hres(std::make_exception_ptr(RunError("Step failed: x"))), std::nullopt);
  // 28 is an errno value here and must not be passed off as an HRESULT.
  EXPECT_EQ(_hres(std::make_exception_ptr(std::system_error(28, std::generic_category()))),
            std::nullopt);
}

}  // namespace
}  // namespace vireola
