#pragma once
// Selection dialogs: ask the user to do something in Photoshop and wait, on the conversion
// worker's thread, until "OK" is accepted by the check callback, the skip button is pressed
// or the run is cancelled. The dialog takes no input grab; its close box cancels the run.
// Never call these on the window thread: they sleep between polls.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace vireola::dialogs {

// What a check callback answers for one "OK" click: exactly `true` accepts; a text refuses
// and becomes the dialog's red error line; `false` refuses and shows the line's current text.
using CheckResult = std::variant<bool, std::string>;
using CheckCallback = std::function<CheckResult()>;

struct SelectionDialog {
  std::string title;        // window title, and the first part of every record of the dialog
  std::string instruction;  // may hold line breaks
  std::string error_msg;    // initial text of the error line
  CheckCallback check_callback;
  std::string skip_label;                           // empty: no skip button
  std::optional<std::filesystem::path> help_image;  // an "i" button when the file exists
};

// The full form. Returns true only when the skip button ended the wait; false after an
// acceptance and after a cancellation. An error of the callback or of the window work closes
// the dialog and reaches the caller.
bool _selection_dialog(const SelectionDialog& request);

void show_selection_dialog(const std::string& title, const std::string& instruction,
                           const std::string& error_msg, CheckCallback check_callback,
                           std::optional<std::filesystem::path> help_image = std::nullopt);

bool show_selection_dialog_with_skip(
    const std::string& title, const std::string& instruction, const std::string& error_msg,
    CheckCallback check_callback, const std::string& skip_label = "No orange mask border",
    std::optional<std::filesystem::path> help_image = std::nullopt);

}  // namespace vireola::dialogs
