/*
 * Checks how a caught exception is unrolled into the errors behind it and printed as a traceback.
 * The tests throw real exceptions, hold them as exception pointers and pass them to the chain
 * functions, which list the outermost error first and then follow its links. A link is either a
 * cause, set explicitly or by nesting, or a context, the error being handled when a RunError was
 * raised. The traceback prints the same chain the other way round, innermost first.
 */
#include <gtest/gtest.h>

#include <system_error>

#include "core/errors.h"

namespace vireola {
namespace {

// Runs fn and returns what it threw; the pointer keeps the exception alive after the handler ends.
// If fn returns normally the result is null.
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
      // Made while "handled first" is being handled, so this error has a context as well as the
      // cause set next. Following both links would give three entries instead of two.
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

// Starting from b the walk lists b, then a, then meets b again and stops, which leaves two
// entries. Without that check it would never end.
TEST(ErrorChain, RepeatedErrorEndsTheWalk) {
  // Two errors whose links point at each other.
  auto a = std::make_exception_ptr(RunError("a"));
  RunError b("b");
  b.set_cause(a);
  // This copies b, so b's cause has to be set before it.
  auto bp = std::make_exception_ptr(b);
  try {
    std::rethrow_exception(a);
  } catch (RunError& ra) {
    // Catching by reference reaches the error that a points to; changing a copy would leave the
    // loop open.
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
  // The bad_alloc was also being handled when the RunError was made, yet it appears once, as the
  // cause.
  auto steps = failure_chain(ours);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(error_kind(steps[1].error), "bad_alloc");
  EXPECT_EQ(steps[1].via, ErrorLink::Via::Cause);
}

// Both cases hold the same two errors and differ only in how they are linked, so only the sentence
// between them may change.
TEST(Traceback, ListsInnermostFirstWithKindsAndLinks) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    const char* link;
  } cases[] = {
      {"context", caught([] {
         try {
           throw std::runtime_error("disk gone");
         } catch (...) {
           throw RunError("Step failed: save");
         }
       }),
       "\nDuring handling of the above error, another error occurred:\n\n"},
      {"cause", caught([] {
         RunError err("Step failed: save");
         err.set_cause(std::make_exception_ptr(std::runtime_error("disk gone")));
         throw err;
       }),
       "\nThe above error was the direct cause of the following error:\n\n"},
  };
  for (const Case& c : cases) {
    std::string tb = format_traceback(c.error);
    auto inner = tb.find("runtime_error: disk gone");
    auto link = tb.find(c.link);
    auto outer = tb.find("RunError: Step failed: save");
    ASSERT_NE(inner, std::string::npos) << c.what << ": " << tb;
    ASSERT_NE(link, std::string::npos) << c.what << ": " << tb;
    ASSERT_NE(outer, std::string::npos) << c.what << ": " << tb;
    EXPECT_LT(inner, link) << c.what;
    EXPECT_LT(link, outer) << c.what;
    // The three assertions above have already proved the text isn't empty, which back() requires.
    EXPECT_NE(tb.back(), '\n') << c.what;
  }
}

}  // namespace
}  // namespace vireola
