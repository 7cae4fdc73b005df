#pragma once
// The one message the tone module writes: parse_curve_data's warning about an unreadable
// entry. The module links no logging of its own; the program installs a sink at start-up
// (the log file's warning level) and tests install one to capture the records.

#include <functional>
#include <string_view>

namespace vireola::tone {

using WarningSink = std::function<void(std::string_view message)>;

// Replaces the sink; an empty function drops warnings (the state before any call).
// Safe to call from any thread; a warning being delivered finishes with the old sink.
void set_warning_sink(WarningSink sink);

namespace detail {
// Delivers one warning record's message to the installed sink, if any.
void warn(std::string_view message);
}  // namespace detail

}  // namespace vireola::tone
