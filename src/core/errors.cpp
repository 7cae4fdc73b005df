/*
 * Turns a caught exception into a name, a text, a location and the list of errors that led to it.
 * An exception_ptr can't be inspected directly, so the helpers rethrow it and sort it out in catch
 * clauses. The walk in `failure_chain` feeds `error_chain`, which turns each step into text, and
 * `format_traceback` prints the result in reverse order.
 */
#include "core/errors.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>
#include <typeinfo>

namespace vireola {

// `context_` is the exception being handled at the moment of construction, not of the throw; it is
// null when no handler is active.
Error::Error(const std::string& what, std::source_location where)
    : std::runtime_error(what), where_(where), context_(std::current_exception()) {}

namespace {

std::string demangle(const char* name) {
#if defined(__GNUG__)
  int status = 0;
  // The demangler allocates its result with malloc, so it has to be released with free.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  if (status == 0 && out) {
    std::string s = out.get();
    // Drop namespaces: tracebacks show the class name as a person reads it.
    auto pos = s.rfind("::");
    // "std::out_of_range" becomes "out_of_range".
    return pos == std::string::npos ? s : s.substr(pos + 2);
  }
#endif
  return name;
}

// Error is caught before std::exception, its base, or our own errors would never reach the first
// branch. The pointers given to `fn` are valid only during the call, so `fn` must return copies.
template <class Fn>
auto with_exception(const std::exception_ptr& e, Fn&& fn) -> decltype(fn(nullptr, nullptr)) {
  try {
    std::rethrow_exception(e);
  } catch (const Error& err) {
    return fn(&err, &err);
  } catch (const std::exception& ex) {
    return fn(nullptr, &ex);
  } catch (...) {
    return fn(nullptr, nullptr);
  }
}

}  // namespace

std::string error_kind(const std::exception_ptr& e) {
  if (!e) return {};
  return with_exception(e, [](const Error* ours, const std::exception* ex) -> std::string {
    if (ours) return ours->kind();
    // Dereferencing makes typeid report the thrown class rather than std::exception.
    if (ex) return demangle(typeid(*ex).name());
    return "unknown";
  });
}

std::string error_text(const std::exception_ptr& e) {
  if (!e) return {};
  return with_exception(e, [](const Error*, const std::exception* ex) -> std::string {
    return ex ? ex->what() : "unknown error";
  });
}

namespace {

// The error `e` was raised from, else the one being handled when it arose.
ChainStep next_in_chain(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const Error& err) {
    // An explicit cause wins over a nested error, and a nested error wins over the context.
    if (err.cause()) return {err.cause(), ErrorLink::Via::Cause};
    // std::throw_with_nested throws an object derived from both Error and nested_exception, and
    // this handler catches it first. An Error built in a catch block has usually captured the same
    // exception as its context, so testing that first would label a direct cause as Context.
    if (auto* nested = dynamic_cast<const std::nested_exception*>(&err);
        nested && nested->nested_ptr()) {
      return {nested->nested_ptr(), ErrorLink::Via::Cause};
    }
    if (err.context()) return {err.context(), ErrorLink::Via::Context};
  } catch (const std::nested_exception& nested) {
    if (nested.nested_ptr()) return {nested.nested_ptr(), ErrorLink::Via::Cause};
  } catch (...) {
  }
  // An empty step ends the loop in `failure_chain`.
  return {};
}

std::string where_text(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const Error& err) {
    const auto& w = err.where();
    std::ostringstream where;
    where << w.file_name() << ':' << w.line() << " (" << w.function_name() << ')';
    return where.str();
  } catch (...) {
  }
  return {};
}

}  // namespace

std::vector<ChainStep> failure_chain(const std::exception_ptr& e) {
  std::vector<ChainStep> chain;
  auto seen = [&](const std::exception_ptr& p) {
    return std::any_of(chain.begin(), chain.end(),
                       [&](const ChainStep& step) { return step.error == p; });
  };
  // A null `e` gives an empty chain. If A has cause B and B has context C, the result is A
  // (First), B (Cause), C (Context).
  for (ChainStep step{e, ErrorLink::Via::First}; step.error && !seen(step.error);
       step = next_in_chain(step.error)) {
    chain.push_back(step);
  }
  return chain;
}

std::vector<ErrorLink> error_chain(const std::exception_ptr& e) {
  std::vector<ErrorLink> links;
  for (const ChainStep& step : failure_chain(e)) {
    links.push_back(
        {error_kind(step.error), error_text(step.error), where_text(step.error), step.via});
  }
  return links;
}

std::string format_traceback(const std::exception_ptr& e) {
  auto chain = error_chain(e);
  std::ostringstream out;
  // Innermost first, as a reader follows how the failure grew; chain[i + 1] was reached from
  // chain[i] through its `via`.
  for (std::size_t n = chain.size(); n-- > 0;) {
    // The joining sentence comes from the step printed just before. For A, B, C as above, C prints
    // first, then "During handling" and B, then "direct cause" and A.
    if (n + 1 < chain.size()) {
      out << (chain[n + 1].via == ErrorLink::Via::Cause
                  ? "\nThe above error was the direct cause of the following error:\n\n"
                  : "\nDuring handling of the above error, another error occurred:\n\n");
    }
    out << "Traceback:\n";
    if (!chain[n].where.empty()) out << "  at " << chain[n].where << '\n';
    out << chain[n].kind << ": " << chain[n].text << '\n';
  }
  std::string s = out.str();
  // An empty chain leaves an empty string, on which back() would be undefined.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace vireola
