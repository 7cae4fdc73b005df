#pragma once
// The input-file dialog and RAW-to-TIFF conversion through Adobe DNG Converter and dcraw.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"

class QFileDialog;
class QString;

namespace vireola::host {

// A converter that exited with a non-zero status (`status()` holds it) or could not be started
// (no status). The text names the command and the status or the reason.
class ProcessError : public Error {
 public:
  ProcessError(const std::string& what, std::vector<std::string> command, std::optional<int> status,
               std::source_location where = std::source_location::current())
      : Error(what, where), command_(std::move(command)), status_(status) {}
  const char* kind() const noexcept override { return "ProcessError"; }
  const std::vector<std::string>& command() const noexcept { return command_; }
  const std::optional<int>& status() const noexcept { return status_; }

 private:
  std::vector<std::string> command_;
  std::optional<int> status_;
};

// Shows the file-open dialog "Select RAW or TIFF file" on the window thread (through
// `_ui_call`) and returns the chosen file; an empty path when the user cancels.
std::filesystem::path select_file();

// The dialog's filters, in order: label and patterns.
struct FileFilter {
  const char* label;
  const char* patterns;
};
const std::vector<FileFilter>& file_filters();

std::optional<std::filesystem::path> find_dng_converter();
std::optional<std::filesystem::path> find_dcraw();

// Runs Adobe DNG Converter ("-d DIR -u FILE"); the DNG file it wrote, or no value.
std::optional<std::filesystem::path> convert_to_dng(const std::filesystem::path& raw_file,
                                                    const std::filesystem::path& output_dir,
                                                    const std::filesystem::path& dng_converter);

// Runs dcraw for a linear 16-bit TIFF in `output_dir`; no value when dcraw wrote none.
// Leftovers of an earlier conversion are removed only inside `output_dir`; for a DNG outside
// it, a file where dcraw would write beside the DNG is refused (std::filesystem_error) rather
// than overwritten. Throws ProcessError when dcraw exits with a non-zero status.
std::optional<std::filesystem::path> dng_to_linear_tiff(const std::filesystem::path& dng_file,
                                                        const std::filesystem::path& output_dir,
                                                        const std::filesystem::path& dcraw);

// RAW file to linear 16-bit TIFF in the RAW working folder; no value when a converter is
// missing or produced nothing. Converter failures propagate.
std::optional<std::filesystem::path> convert_raw_to_tiff(const std::filesystem::path& raw_file);

namespace detail {
// The path as the file dialog names it; none where the dialog cannot name it (on POSIX, bytes
// that are not UTF-8).
std::optional<QString> dialog_text(const std::filesystem::path& file);
// Answers the dialog `select_file` shows with `file`, as its Open button would, without going
// through its name field. False, and the dialog left as it is, when it cannot name the file.
bool answer_file_dialog(QFileDialog& dialog, const std::filesystem::path& file);
// Runs one converter command and waits for it; its exit status. Throws ProcessError when it
// cannot be started.
int run_converter(const std::vector<std::filesystem::path>& command);
// The text of a command as error messages show it: ['prog', 'arg', ...].
std::string command_text(const std::vector<std::string>& command);
// The folders under which Adobe installs its programs (Program Files, both views); none where
// Adobe DNG Converter does not exist.
std::vector<std::filesystem::path> adobe_program_folders();
// Walks `base` top-down (a folder's files before its subfolders) for the first file whose name
// holds "DNG Converter.exe" and "Adobe".
std::optional<std::filesystem::path> walk_for_dng_converter(const std::filesystem::path& base);
}  // namespace detail

}  // namespace vireola::host
