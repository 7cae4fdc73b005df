#include "host/input_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

#include "core/log_file.h"
#include "core/raw_extensions.h"
#include "core/ui_call.h"
#include "core/window_registry.h"
#include "host/fs_util.h"
#include "host/temp_path.h"
#include "platform/system.h"

namespace vireola::host {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* EXE_SUFFIX = ".exe";
#else
constexpr const char* EXE_SUFFIX = "";
#endif

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

fs::path with_suffix_name(const fs::path& file, const char* ext) {
  fs::path name = file.stem();
  name += ext;
  return name;
}

// Removes an output of an earlier conversion that would otherwise pass for this one's, but
// never the file being converted.
void remove_stale(const fs::path& output, const fs::path& input) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(output, ec))) return;
  if (fs::equivalent(output, input, ec) || fs::is_directory(output, ec)) return;
  fs::remove(output);
}

// Moves `from` to `to`, also across file systems.
void move_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  if (ec != std::errc::cross_device_link) {
    throw fs::filesystem_error("cannot move file", from, to, ec);
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::remove(from);
}

}  // namespace

const std::vector<FileFilter>& file_filters() {
  static const std::string raw = [] {
    std::string patterns;
    for (std::string_view ext : RAW_EXTENSIONS) {
      patterns += (patterns.empty() ? "*" : " *") + std::string(ext);
    }
    return patterns;
  }();
  static const std::string images = raw + " *.tif *.tiff *.jpg *.jpeg";
  static const std::vector<FileFilter> filters{
      {"Image files", images.c_str()}, {"RAW files", raw.c_str()}, {"TIFF files", "*.tif *.tiff"},
      {"JPEG files", "*.jpg *.jpeg"},  {"All files", "*.*"},
  };
  return filters;
}

fs::path select_file() {
  const QString chosen = _ui_call([]() -> QString {
    QStringList filters;
    for (const FileFilter& f : file_filters()) {
      filters << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(f.label),
                                               QString::fromUtf8(f.patterns));
    }
    QFileDialog dialog(root_window(), QStringLiteral("Select RAW or TIFF file"), QString(),
                       filters.join(QStringLiteral(";;")));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The answer is the file the dialog reports, not what its widgets hold afterwards, so
    // that an answer given through the dialog's own signal counts (detail::answer_file_dialog).
    QString answer;
    QObject::connect(&dialog, &QFileDialog::fileSelected, &dialog,
                     [&answer](const QString& file) { answer = file; });
    if (dialog.exec() != QDialog::Accepted) return QString();
    return answer;
  });
  if (chosen.isEmpty()) return {};
  return fs::path(chosen.toStdU16String());
}

namespace detail {

std::optional<QString> dialog_text(const fs::path& file) {
#ifdef _WIN32
  return QString::fromStdWString(file.native());
#else
  // Qt names files in UTF-8 here; other bytes would come back as another file's name.
  const QString text = QFile::decodeName(QByteArray::fromStdString(file.native()));
  if (QFile::encodeName(text).toStdString() != file.native()) return std::nullopt;
  return text;
#endif
}

bool answer_file_dialog(QFileDialog& dialog, const fs::path& file) {
  const std::optional<QString> text = dialog_text(fs::absolute(file));
  if (!text) return false;
  // Typing into the name field would go through the dialog's own checks, which read a double
  // quote as a list of names and answer a missing name with a modal box of their own.
  emit dialog.fileSelected(*text);
  static_cast<QDialog&>(dialog).done(QDialog::Accepted);
  return true;
}

std::string command_text(const std::vector<std::string>& command) {
  std::string out = "[";
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (i) out += ", ";
    out += "'" + command[i] + "'";
  }
  return out + "]";
}

int run_converter(const std::vector<fs::path>& command) {
  std::vector<platform::Arg> argv;
  std::vector<std::string> text;
  for (const fs::path& a : command) {
    argv.push_back(platform::arg(a));
    text.push_back(path_text(a));
  }
  try {
    return platform::current_ptr()->run_hidden(argv);
  } catch (const std::system_error& e) {
    ProcessError err(
        "Command " + command_text(text) + " could not be started: " + e.code().message(), text,
        std::nullopt);
    err.set_cause(std::current_exception());
    throw err;
  }
}

std::vector<fs::path> adobe_program_folders() {
#ifdef _WIN32
  return {fs::path(L"C:\\Program Files"), fs::path(L"C:\\Program Files (x86)")};
#else
  return {};
#endif
}

std::optional<fs::path> walk_for_dng_converter(const fs::path& base) {
  std::vector<fs::path> files, folders;
  std::error_code ec;
  fs::directory_iterator it(base, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code type_ec;
    const bool folder = it->is_directory(type_ec);
    (folder ? folders : files).push_back(it->path());
  }
  for (const fs::path& f : files) {
    const std::string name = path_text(f.filename());
    if (name.find("DNG Converter.exe") != std::string::npos &&
        name.find("Adobe") != std::string::npos) {
      return f;
    }
  }
  for (const fs::path& d : folders) {
    std::error_code link_ec;
    if (fs::is_symlink(d, link_ec)) continue;  // linked folders are not walked into
    if (auto found = walk_for_dng_converter(d)) return found;
  }
  return std::nullopt;
}

}  // namespace detail

std::optional<fs::path> find_dng_converter() {
  auto sys = platform::current_ptr();
  try {
    if (auto folder = sys->registry_text("SOFTWARE\\Adobe\\DNG Converter", "InstallPath")) {
      const fs::path exe =
          fs::path(std::u8string(folder->begin(), folder->end())) / "Adobe DNG Converter.exe";
      if (is_file(exe)) return exe;
    }
  } catch (...) {
    // any failure of the registry step leads on to the next one
  }
  const std::vector<fs::path> program_folders = detail::adobe_program_folders();
  for (const fs::path& pf : program_folders) {
    const fs::path exe = pf / "Adobe" / "Adobe DNG Converter" / "Adobe DNG Converter.exe";
    if (is_file(exe)) return exe;
  }
  for (const fs::path& pf : program_folders) {
    const fs::path base = pf / "Adobe";
    std::error_code ec;
    if (!fs::exists(base, ec)) continue;
    if (auto found = detail::walk_for_dng_converter(base)) return found;
  }
  return sys->find_executable("Adobe DNG Converter");
}

std::optional<fs::path> find_dcraw() {
  auto sys = platform::current_ptr();
  const fs::path own = sys->executable_dir();
  for (const char* name : {"dcraw_emu", "dcraw64", "dcraw"}) {
    const fs::path candidate = own / (std::string(name) + EXE_SUFFIX);
    if (is_file(candidate)) return candidate;
  }
  if (auto p = sys->find_executable("dcraw_emu")) return p;
  return sys->find_executable("dcraw");
}

std::optional<fs::path> convert_to_dng(const fs::path& raw_file, const fs::path& output_dir,
                                       const fs::path& dng_converter) {
  const fs::path dng = output_dir / with_suffix_name(raw_file, ".dng");
  remove_stale(dng, raw_file);
  detail::run_converter({dng_converter, "-d", output_dir, "-u", raw_file});
  if (is_file(dng)) return dng;
  return std::nullopt;
}

std::optional<fs::path> dng_to_linear_tiff(const fs::path& dng_file, const fs::path& output_dir,
                                           const fs::path& dcraw) {
  const fs::path target = output_dir / with_suffix_name(dng_file, ".tiff");
  const fs::path created = dng_file.parent_path() / with_suffix_name(dng_file, ".tiff");
  // dcraw_emu names its output after the whole input name ("x.dng.tiff").
  fs::path emu_created = dng_file;
  emu_created += ".tiff";
  remove_stale(target, dng_file);
  // dcraw writes beside the DNG. Outside the working folder a file standing there is the
  // user's: it is neither removed nor overwritten nor taken for dcraw's output.
  std::error_code ec;
  const bool in_work = fs::equivalent(dng_file.parent_path(), output_dir, ec);
  for (const fs::path& p : {created, emu_created}) {
    if (in_work) {
      remove_stale(p, dng_file);
    } else if (fs::exists(fs::symlink_status(p, ec))) {
      throw fs::filesystem_error("a file of dcraw's output name stands beside the DNG", p,
                                 std::make_error_code(std::errc::file_exists));
    }
  }

  const std::vector<fs::path> command{dcraw, "-4", "-T", "-o", "0", "-g", "1",
                                      "1",   "-r", "1",  "1",  "1", "1",  dng_file};
  const int status = detail::run_converter(command);
  if (status != 0) {
    std::vector<std::string> text;
    for (const fs::path& a : command) text.push_back(path_text(a));
    const std::string how = status < 0 ? "died with signal " + std::to_string(-status)
                                       : "returned non-zero exit status " + std::to_string(status);
    throw ProcessError("Command " + detail::command_text(text) + " " + how + ".", text, status);
  }
  fs::path made = created;
  if (!is_file(made)) {
    if (!is_file(emu_created)) return std::nullopt;
    made = emu_created;
  }
  if (made != target) move_file(made, target);
  return target;
}

std::optional<fs::path> convert_raw_to_tiff(const fs::path& raw_file) {
  const auto dng_converter = find_dng_converter();
  const auto dcraw = find_dcraw();
  if (!dng_converter || !dcraw) return std::nullopt;

  const fs::path work = get_safe_temp_path("raw_tmp").parent_path() / "raw";
  std::error_code ec;
  fs::create_directory(work, ec);
  if (ec || !fs::is_directory(work)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    throw fs::filesystem_error("cannot create the RAW working folder", work, ec);
  }

  const auto dng = convert_to_dng(raw_file, work, *dng_converter);
  if (!dng) return std::nullopt;
  const auto tiff = dng_to_linear_tiff(*dng, work, *dcraw);
  if (!tiff) return std::nullopt;

  // A DNG chosen from the working folder is its own intermediate file, and the user's.
  if (fs::equivalent(*dng, raw_file, ec)) return tiff;
  fs::remove(*dng, ec);
  if (ec) {
    logfile::warning(std::string("Failed to delete DNG file: ") +
                     fs::filesystem_error("cannot remove", *dng, ec).what());
  }
  return tiff;
}

}  // namespace vireola::host
