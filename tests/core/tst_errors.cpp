#include <gtest/gtest.h>

#include <system_error>

#include "core/errors.h"

namespace vireola {
namespace {

std::exception_ptr caught(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(ErrorChain, CauseWinsOverContextAndContextIsCapturedAutomatically) {
  // A COM-like failure handled, a run error raised for it with an explicit cause, while a third
  // error is the one being handled (the context).
  auto e = caught([] {
    try {
      throw std::runtime_error("handled first");
    } catch (...) {
      RunError err("Step failed: open_doc");
      err.set_cause(std::make_exception_ptr(
          std::system_error(std::make_error_code(std::errc::no_space_on_device), "write")));
      throw err;
    }
  });
  auto chain = error_chain(e);
  ASSERT_EQ(chain.size(), 2u);  // cause is followed, the context is not visited
  EXPECT_EQ(chain[0].kind, "RunError");
  EXPECT_EQ(chain[0].text, "Step failed: open_doc");
  EXPECT_NE(chain[0].where.find("tst_errors.cpp"), std::string::npos);
  EXPECT_EQ(chain[1].kind, "system_error");
  EXPECT_EQ(chain[1].via, ErrorLink::Via::Cause);

  auto ctx = caught([] {
    try {
      throw std::runtime_error("inner");
    } catch (...) {
      throw RunError("outer");
    }
  });
  auto chain2 = error_chain(ctx);
  ASSERT_EQ(chain2.size(), 2u);
  EXPECT_EQ(chain2[1].text, "inner");
  EXPECT_EQ(chain2[1].via, ErrorLink::Via::Context);
}

TEST(ErrorChain, RepeatedErrorEndsTheWalk) {
  // Two errors whose links point at each other.
  auto a = std::make_exception_ptr(RunError("a"));
  RunError b("b");
  b.set_cause(a);
  auto bp = std::make_exception_ptr(b);
  try {
    std::rethrow_exception(a);
  } catch (RunError& ra) {
    ra.set_cause(bp);
  }
  auto chain = error_chain(bp);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].text, "b");
  EXPECT_EQ(chain[1].text, "a");
  try {  // break the cycle so the two errors are freed
    std::rethrow_exception(a);
  } catch (RunError& ra) {
    ra.set_cause(nullptr);
  }
}

TEST(ErrorChain, NestedStandardExceptionsAreFollowed) {
  auto e = caught([] {
    try {
      throw std::bad_alloc();
    } catch (...) {
      std::throw_with_nested(std::runtime_error("while reading"));
    }
  });
  auto chain = error_chain(e);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[1].kind, "bad_alloc");
  EXPECT_TRUE(error_chain(nullptr).empty());

  // One of ours raised with std::throw_with_nested: the nested error is its cause.
  auto ours = caught([] {
    try {
      throw std::bad_alloc();
    } catch (...) {
      std::throw_with_nested(RunError("Step failed: read"));
    }
  });
  auto steps = failure_chain(ours);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(error_kind(steps[1].error), "bad_alloc");
  EXPECT_EQ(steps[1].via, ErrorLink::Via::Cause);
}

TEST(Traceback, ListsInnermostFirstWithKindsAndLinks) {
  auto e = caught([] {
    try {
      throw std::runtime_error("disk gone");
    } catch (...) {
      throw RunError("Step failed: save");
    }
  });
  std::string tb = format_traceback(e);
  auto inner = tb.find("runtime_error: disk gone");
  auto link = tb.find("During handling of the above error, another error occurred:");
  auto outer = tb.find("RunError: Step failed: save");
  ASSERT_NE(inner, std::string::npos) << tb;
  ASSERT_NE(link, std::string::npos) << tb;
  ASSERT_NE(outer, std::string::npos) << tb;
  EXPECT_LT(inner, link);
  EXPECT_LT(link, outer);
  EXPECT_NE(tb.back(), '\n');
}

}  // namespace
}  // namespace vireola
