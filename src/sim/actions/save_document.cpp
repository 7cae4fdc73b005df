// "save" of the active document as a Photoshop document: "As  " = an object of class "Pht3"
// (its "maximizeCompatibility" is accepted: the file holds the merged image in any case), "In  "
// = the file, "LwCs" = a lower-case extension, "EmbP" = embed the document's profile (when it
// has one; the default). Run with DialogModes.ALL it shows the Save dialog pre-filled with the
// file and saves where the user chooses; a cancelled dialog fails with error 8007, as
// Photoshop's does. The file takes the format's extension (save_document.h); when the dialog is
// shown and that file exists, the dialog asks first: a no goes back to the dialog, and only its
// Cancel, or the dialog left unanswered, cancels (8007). Without the dialog an existing file is
// replaced, as a script's saveAs does.
//
// The file holds the document's layers and its merged composite at its depth (see
// io/psd_writer.h). A document the format cannot hold (over 30,000 pixels a side or 2 GB, its
// layers counted) fails with a general error that points to the large document format.
// Afterwards the document is that file, as after Save As: its name and file are the saved ones.
// The result holds "In  " = the file saved.
#include "sim/actions/save_document.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "core/path_text.h"
#include "core/raw_extensions.h"
#include "sim/actions/dispatch.h"
#include "sim/io/psd_writer.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"
#include "sim/render/flatten.h"

namespace vireola::sim::actions {
namespace {

inline constexpr int ERR_USER_CANCELLED = 8007;

Descriptor save_document(ActionContext& ctx, const Descriptor& desc) {
  Document& doc = ctx.model.document(ctx.model.active_id());
  const ObjectValue& as = desc.get_object(char_id("As  "));
  if (as.cls != char_id("Pht3")) {
    throw_general("The simulated editor saves Photoshop documents only with this command.");
  }
  std::filesystem::path file = std::filesystem::u8path(desc.get_path(char_id("In  ")).path);
  const bool lower_case = desc.has(char_id("LwCs")) && desc.get_boolean(char_id("LwCs"));
  const bool embed = !desc.has(char_id("EmbP")) || desc.get_boolean(char_id("EmbP"));

  if (ctx.mode == DialogMode::All) {
    DialogHost* host = ctx.model.dialog_host();
    if (!host) throw_general("The Save dialog cannot be shown.");
    auto chosen = host->ask_save(
        {doc.id, doc.name, file, "Photoshop"},
        [lower_case](const std::filesystem::path& name) { return save_target(name, lower_case); });
    if (!chosen) throw ScriptError(ERR_USER_CANCELLED, "User cancelled the operation");
    file = *chosen;
  } else {
    file = photoshop_file_name(file, lower_case);
  }

  PsdImage image;
  image.width = doc.width;
  image.height = doc.height;
  image.bits = doc.bits <= 8 ? 8 : 16;
  image.channels = doc.mode == ColorMode::Grayscale ? 1 : 3;
  image.resolution = doc.resolution;
  if (embed) image.icc_profile = doc.icc_profile;
  image.layers = doc.layers;
  // The limits are checked before a pixel is rendered.
  if (doc.width > PSD_MAX_SIDE || doc.height > PSD_MAX_SIDE ||
      psd_file_size(image, false) > PSD_MAX_BYTES) {
    throw_general("Could not save as \"" + path_text(file.filename()) +
                  "\" because the file is too large for the Photoshop format (2 GB and 30,000 "
                  "pixels a side at most): save it in the Large Document Format (PSB).");
  }
  const Raster composite = composite_pixels(doc);
  if (image.channels == 3) {
    image.samples.assign(composite.samples.begin(), composite.samples.end());
  } else {
    image.samples.reserve(composite.samples.size() / 3);
    for (std::size_t i = 0; i < composite.samples.size(); i += 3) {
      image.samples.push_back(composite.samples[i]);
    }
  }
  try {
    write_psd(file, image);
  } catch (const std::exception& e) {
    throw_general("Could not save as \"" + path_text(file.filename()) + "\": " + e.what());
  }
  doc.file = file;
  doc.name = path_text(file.filename());
  doc.touch();
  doc.saved_revision = doc.revision;

  Descriptor result;
  result.put(char_id("As  "), as);
  result.put(char_id("In  "), PathValue{path_text(file)});
  return result;
}

const ActionRegistration save_event{{char_id("save")}, &save_document};

}  // namespace

std::filesystem::path photoshop_file_name(std::filesystem::path file, bool lower_case) {
  // ".dng" is among the RAW ones.
  static constexpr std::string_view image_extensions[] = {".tif", ".tiff", ".psb",
                                                          ".jpg", ".jpeg", ".png"};
  std::string ext = path_text(file.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  const auto known = [&](auto& list) {
    return std::find(std::begin(list), std::end(list), ext) != std::end(list);
  };
  const char* own = lower_case ? ".psd" : ".PSD";
  if (ext == ".psd") {
    if (lower_case) file.replace_extension(own);
  } else if (ext.empty() || ext == "." || known(image_extensions) || known(RAW_EXTENSIONS)) {
    file.replace_extension(own);
  } else {
    // The dots of a name such as "scan v1.2" are its own.
    file += own;
  }
  return file;
}

SaveTarget save_target(const std::filesystem::path& name, bool lower_case) {
  SaveTarget t{photoshop_file_name(name, lower_case)};
  std::error_code ec;
  t.exists = std::filesystem::exists(std::filesystem::symlink_status(t.file, ec));
  return t;
}

}  // namespace vireola::sim::actions
