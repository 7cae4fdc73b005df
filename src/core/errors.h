#pragma once
// The program's error model. Every error of our own records where it was thrown, the error it
// was explicitly raised from (its cause) and the error that was being handled when it was thrown
// (its context). The run worker's crash report walks that chain.

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireola {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what,
                 std::source_location where = std::source_location::current());

  // Kind name shown in tracebacks ("RunError", "ComError", ...).
  virtual const char* kind() const noexcept { return "Error"; }

  const std::source_location& where() const noexcept { return where_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }
  const std::exception_ptr& context() const noexcept { return context_; }

  // Attaches the error this one was raised from.
  void set_cause(std::exception_ptr cause) noexcept { cause_ = std::move(cause); }

 private:
  std::source_location where_;
  std::exception_ptr cause_;
  std::exception_ptr context_;
};

// A failure of a conversion step: a Photoshop script, a layer check, a refused analysis.
class RunError : public Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "RunError"; }
};

// One link of an error chain, as a traceback lists it.
struct ErrorLink {
  std::string kind;
  std::string text;
  std::string where;  // "file:line (function)" or empty for errors not of our own
  enum class Via { First, Cause, Context } via = Via::First;
};

// The kind name of any exception: ours report kind(), standard ones their class name.
std::string error_kind(const std::exception_ptr& e);
std::string error_text(const std::exception_ptr& e);

// One error of a chain and how the one before it led here.
struct ChainStep {
  std::exception_ptr error;
  ErrorLink::Via via = ErrorLink::Via::First;
};

// Walks from `e` through its cause (set explicitly, or nested with std::throw_with_nested),
// else its context. Each error object appears once (compared by identity, not by text), so a
// cycle ends the walk.
std::vector<ChainStep> failure_chain(const std::exception_ptr& e);

// The same walk, as a traceback lists it.
std::vector<ErrorLink> error_chain(const std::exception_ptr& e);

// Multi-line traceback text: the chain from the innermost error outwards, one block per link.
std::string format_traceback(const std::exception_ptr& e);

}  // namespace vireola
