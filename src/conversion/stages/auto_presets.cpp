#include "conversion/stages/auto_presets.h"

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "conversion/script_call.h"
#include "conversion/stages/auto_presets_scripts.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "host/temp_path.h"
#include "tone/tiff_reader.h"

namespace vireola::conversion::stages {
namespace {

constexpr const char* CHECK_IMAGE_NAME = "lum_temp.tif";

// Removes the check image when it goes out of scope, also while a failure passes through: the
// file is ours and nothing else would ever remove it. A link is removed, never followed.
class CheckImage {
 public:
  explicit CheckImage(std::filesystem::path file) : file_(std::move(file)) {}
  ~CheckImage() {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) return;
    if (!std::filesystem::remove(file_, ec) && ec) {
      logfile::warning("Failed to delete lum temp file: " + ec.message());
    }
  }
  CheckImage(const CheckImage&) = delete;
  CheckImage& operator=(const CheckImage&) = delete;
  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace

AutoPresets run_auto_presets(const photoshop::ApplicationPtr& app, const ZoneBounds& zone) {
  CheckImage check(host::get_safe_temp_path(CHECK_IMAGE_NAME));
  (void)run_script(app, auto_presets_scripts::export_lum_tiff(zone, check.path()));
  AutoPresets presets;
  // The samples may map the file: they go before the file does.
  tone::Image data = tone::_read_tiff_16bit(check.path());
  try {
    const AutoPresetMeasurement m = measure_auto_presets(data);
    presets = m.presets;
    logfile::info(auto_presets_record(m));
  } catch (const std::exception&) {
    logfile::warning("Auto presets failed, defaults kept: " + error_text(std::current_exception()));
  }
  data.reset();
  return presets;
}

}  // namespace vireola::conversion::stages
