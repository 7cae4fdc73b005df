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

Error::Error(const std::string& what, std::source_location where)
    : std::runtime_error(what), where_(where), context_(std::current_exception()) {}

namespace {

std::string demangle(const char* name) {
#if defined(__GNUG__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  if (status == 0 && out) {
    std::string s = out.get();
    // Drop namespaces: tracebacks show the class name as a person reads it.
    auto pos = s.rfind("::");
    return pos == std::string::npos ? s : s.substr(pos + 2);
  }
#endif
  return name;
}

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

std::vector<ErrorLink> error_chain(const std::exception_ptr& e) {
  std::vector<ErrorLink> chain;
  std::vector<const void*> seen;
  std::exception_ptr cur = e;
  ErrorLink::Via via = ErrorLink::Via::First;
  while (cur) {
    ErrorLink link;
    link.via = via;
    link.kind = error_kind(cur);
    link.text = error_text(cur);
    std::exception_ptr next;
    const void* identity = nullptr;
    with_exception(cur, [&](const Error* ours, const std::exception* ex) -> int {
      identity = ex;
      if (ours) {
        const auto& w = ours->where();
        std::ostringstream where;
        where << w.file_name() << ':' << w.line() << " (" << w.function_name() << ')';
        link.where = where.str();
        if (ours->cause()) {
          next = ours->cause();
          via = ErrorLink::Via::Cause;
        } else if (ours->context()) {
          next = ours->context();
          via = ErrorLink::Via::Context;
        }
      } else if (ex) {
        // Errors raised with std::throw_with_nested carry their cause inside.
        if (auto nested = dynamic_cast<const std::nested_exception*>(ex);
            nested && nested->nested_ptr()) {
          next = nested->nested_ptr();
          via = ErrorLink::Via::Cause;
        }
      }
      return 0;
    });
    if (identity && std::find(seen.begin(), seen.end(), identity) != seen.end()) break;
    seen.push_back(identity);
    chain.push_back(std::move(link));
    cur = next;
  }
  return chain;
}

std::string format_traceback(const std::exception_ptr& e) {
  auto chain = error_chain(e);
  std::ostringstream out;
  // Innermost first, as a reader follows how the failure grew; chain[i + 1] was reached from
  // chain[i] through its `via`.
  for (std::size_t n = chain.size(); n-- > 0;) {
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
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace vireola
