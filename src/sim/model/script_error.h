#pragma once
// A Photoshop-style scripting error raised by the document model: its error number and message,
// as a script's `catch (e)` sees them in `e.number` and `e.message`.

#include <stdexcept>
#include <string>

namespace vireola::sim {

// Error numbers the simulated editor uses, as Photoshop reports them.
inline constexpr int ERR_NO_SUCH_ELEMENT = 1302;  // "No such element"
inline constexpr int ERR_GENERAL = 8800;          // "General Photoshop error occurred."

class ScriptError : public std::runtime_error {
 public:
  ScriptError(int number, const std::string& message)
      : std::runtime_error(message), number_(number) {}
  int number() const noexcept { return number_; }

 private:
  int number_;
};

[[noreturn]] inline void throw_no_such_element() {
  throw ScriptError(ERR_NO_SUCH_ELEMENT, "No such element");
}

// A general error with Photoshop's detail line ("- ...").
[[noreturn]] inline void throw_general(const std::string& detail) {
  throw ScriptError(ERR_GENERAL, "General Photoshop error occurred.\n- " + detail);
}

}  // namespace vireola::sim
