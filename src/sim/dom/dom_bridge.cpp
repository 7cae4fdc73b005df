/*
 * Answers script calls about the application and its documents: open documents and layers,
 * settings, custom options, colour profiles, actions, image size and saving. A call finds its
 * document by id in the model and copies the answer out as numbers, text or script arrays. Bodies
 * wrapped in guarded have their model errors turned into a script error, which the script sees
 * once the method returns. Action calls convert their arguments to C++ values, run the action,
 * then convert the result back, so malformed input is refused before the action starts.
 */
#include "sim/dom/dom_bridge.h"

#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <cmath>
#include <new>
#include <type_traits>

#include "core/path_text.h"
#include "sim/actions/dispatch.h"
#include "sim/dom/action_values.h"
#include "sim/dom/custom_options.h"
#include "sim/io/color_profiles.h"
#include "sim/io/tiff_writer.h"
#include "sim/model/image_size.h"
#include "sim/model/layer_order.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"
#include "sim/render/flatten.h"

namespace vireola::sim {

DomBridge::DomBridge(Model& model, CustomOptions& options, QString version)
    : model_(model), options_(options), version_(std::move(version)) {}

// Runs fn and hands back its result. After a caught exception raise only marks the error in the
// engine, so control carries on to the end of this function and a value must still be returned.
template <class Fn>
auto DomBridge::guarded(Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  try {
    return fn();
  } catch (const ScriptError& e) {
    raise(e.number(), e.what());
  } catch (const std::bad_alloc&) {
    // Work on a large image can run out of memory; this reports it to the script as a failed
    // command, so the exception does not leave the method.
    raise(ERR_GENERAL,
          "General Photoshop error occurred.\n- There is not enough memory (RAM) to complete "
          "the command.");
  }
  // The engine discards this value because an error is pending, but it means a guarded return type
  // must be default-constructible. The branch is compiled out for void.
  if constexpr (!std::is_void_v<R>) return R{};
}

void DomBridge::raise(int number, const std::string& message) {
  // The engine is the one this object is associated with, so raising works only once the bridge
  // has been exposed to an engine.
  QJSEngine* engine = qjsEngine(this);
  QJSValue error = engine->newErrorObject(QJSValue::GenericError, QString::fromStdString(message));
  // Lets a script tell failures apart by e.number instead of by the message text.
  error.setProperty(QStringLiteral("number"), number);
  // This does not unwind any C++ frames: it records the error and returns normally.
  engine->throwError(error);
}

QVariantList DomBridge::documentIds() const {
  QVariantList ids;
  for (int id : model_.document_ids()) ids.push_back(id);
  return ids;
}

void DomBridge::checkDocument(int id) {
  // The result is dropped on purpose; what matters is that the lookup throws for an id that is not
  // open.
  guarded([&] { model_.document(id); });
}

QString DomBridge::documentName(int id) {
  return guarded([&] { return QString::fromStdString(model_.document(id).name); });
}

int DomBridge::activeDocumentId() {
  return guarded([&] { return model_.active_id(); });
}

void DomBridge::closeDocument(int id, const QString& save_option) {
  guarded([&] {
    // Looked up first so that an unknown id is reported as such, ahead of any complaint about the
    // save option.
    model_.document(id);
    // Only discarding is modelled: saving needs the Save dialog, which this build lacks.
    if (save_option != QLatin1String("SaveOptions.DONOTSAVECHANGES")) {
      throw_general(
          "The simulated editor closes documents only with "
          "SaveOptions.DONOTSAVECHANGES.");
    }
    model_.close(id);
  });
}

QVariantList DomBridge::layerIds(int doc_id) {
  return guarded([&] {
    QVariantList ids;
    const auto& layers = model_.document(doc_id).layers;
    // Layers are stored bottom to top but scripts count from the top, hence the reverse walk: a
    // Background with id 1 under a layer with id 2 gives [2, 1].
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) ids.push_back(it->id);
    return ids;
  });
}

int DomBridge::layerByName(int doc_id, const QString& name) {
  return guarded([&] { return model_.document(doc_id).layer_by_name(name.toStdString()).id; });
}

QString DomBridge::layerName(int doc_id, int layer_id) {
  return guarded([&] {
    const Layer* layer = model_.document(doc_id).find_layer(layer_id);
    if (!layer) throw_no_such_element();
    return QString::fromStdString(layer->name);
  });
}

void DomBridge::togglePalettes() { model_.toggle_palettes(); }

QString DomBridge::currentTool() const { return QString::fromStdString(model_.current_tool()); }

void DomBridge::setCurrentTool(const QString& id) {
  guarded([&] { model_.set_current_tool(id.toStdString()); });
}

int DomBridge::displayDialogs() const { return model_.display_dialogs(); }

void DomBridge::setDisplayDialogs(int mode) { model_.set_display_dialogs(mode); }

int DomBridge::historyStates() const { return model_.history_states(); }

void DomBridge::setHistoryStates(int n) { model_.set_history_states(n); }

QString DomBridge::maximizeCompatibility() const {
  return QString::fromStdString(model_.maximize_compatibility());
}

void DomBridge::setMaximizeCompatibility(const QString& value) {
  guarded([&] { model_.set_maximize_compatibility(value.toStdString()); });
}

QJSValue DomBridge::getCustomOptions(const QString& key) {
  return guarded([&] {
    const actions::Descriptor* d = options_.get(key.toStdString());
    // A key with nothing stored comes back as null and becomes an error, not an empty descriptor.
    if (!d)
      throw_general("There are no custom options stored under \"" + key.toStdString() + "\".");
    // The script gets newly built arrays, so changing them does not alter the stored entry.
    return descriptor_to_js(*qjsEngine(this), *d);
  });
}

void DomBridge::putCustomOptions(const QString& key, const QJSValue& descriptor, bool persistent) {
  // The descriptor is converted before put is called, so a malformed one leaves the earlier entry
  // under this key in place.
  guarded([&] { options_.put(key.toStdString(), descriptor_from_js(descriptor), persistent); });
}

// Erasing a key that is not stored does nothing, so scripts need not check first.
void DomBridge::eraseCustomOptions(const QString& key) { options_.erase(key.toStdString()); }

QString DomBridge::documentMode(int id) {
  return guarded([&] { return QString::fromLatin1(mode_name(model_.document(id).mode)); });
}

int DomBridge::bitsPerChannel(int id) {
  return guarded([&] { return model_.document(id).bits; });
}

void DomBridge::setBitsPerChannel(int id, int bits) {
  guarded([&] {
    Document& doc = model_.document(id);
    // Pixels are held at 16 bits; 32-bit documents and bitmaps are not modelled.
    if (bits != 8 && bits != 16) {
      throw_general("The simulated editor converts only between 8 and 16 bits per channel.");
    }
    doc.set_bits(bits);
  });
}

QString DomBridge::colorProfileName(int id) {
  return guarded([&] {
    const Document& doc = model_.document(id);
    // Photoshop has no name to give for an untagged document.
    if (doc.icc_profile.empty()) {
      throw_general(
          "The property \"colorProfileName\" is not available for a document "
          "without a colour profile.");
    }
    // A profile that yields no description gives an empty name; only a document with no profile at
    // all is an error.
    return QString::fromStdString(profile_description(doc.icc_profile).value_or(""));
  });
}

QString DomBridge::colorProfileType(int id) {
  return guarded([&] {
    const Document& doc = model_.document(id);
    if (doc.icc_profile.empty()) return QStringLiteral("NONE");
    // The profile is judged by its description, not by its bytes. A profile without a description
    // gives an empty optional, which equals no string, so it counts as CUSTOM.
    return profile_description(doc.icc_profile) == std::string(WORKING_RGB_NAME)
               ? QStringLiteral("WORKING")
               : QStringLiteral("CUSTOM");
  });
}

void DomBridge::setColorProfileType(int id, const QString& type) {
  guarded([&] {
    Document& doc = model_.document(id);
    // The pixels keep their values either way: this tags, it does not convert.
    if (type == QLatin1String("NONE")) {
      // An empty profile is how the model marks an untagged document.
      doc.icc_profile.clear();
    } else if (type == QLatin1String("WORKING")) {
      doc.icc_profile = working_rgb_profile();
    } else {
      throw_general("A custom profile is assigned by its name, not by its type.");
    }
    doc.touch();
  });
}

void DomBridge::flatten(int id) {
  // The full qualification is needed because this method has the same name as the function it
  // calls.
  guarded([&] { vireola::sim::flatten(model_.document(id)); });
}

double DomBridge::stringId(const QString& name) {
  return double(actions::string_id(name.toStdString()));
}

QString DomBridge::toStringId(double id) {
  return QString::fromStdString(actions::to_string_id(actions::TypeId(id)));
}

QJSValue DomBridge::executeAction(double event, const QJSValue& descriptor, int mode) {
  return guarded([&] {
    // A mode of 0 means the script gave none, so the application-wide setting applies: with that
    // setting at 1, a mode of 0 runs as 1 and a mode of 3 stays 3.
    actions::ActionContext ctx{model_, actions::DialogMode(mode ? mode : model_.display_dialogs())};
    actions::Descriptor result =
        actions::execute_action(ctx, actions::TypeId(event), descriptor_from_js(descriptor));
    return descriptor_to_js(*qjsEngine(this), result);
  });
}

QJSValue DomBridge::executeActionGet(const QJSValue& reference) {
  return guarded([&] {
    // A get takes no mode of its own, so the application-wide setting is used here.
    actions::ActionContext ctx{model_, actions::DialogMode(model_.display_dialogs())};
    actions::Descriptor result = actions::execute_action_get(ctx, reference_from_js(reference));
    return descriptor_to_js(*qjsEngine(this), result);
  });
}

namespace {

// Any text other than PLACEBEFORE means after, so a misspelt placement does not raise an error.
Placement placement_of(const QString& name) {
  return name == QLatin1String("PLACEBEFORE") ? Placement::Before : Placement::After;
}

// Gives a side between 1 and MAX_DOCUMENT_SIDE or throws. The check comes before rounding: 0.5 is
// accepted and becomes 1, 0.4 is refused, and NaN or infinity never reaches lround, which has no
// meaningful result for them.
int whole_pixels(double v) {
  if (!std::isfinite(v) || v < 0.5 || v > double(MAX_DOCUMENT_SIDE)) {
    throw_general("The image size is not valid.");
  }
  return int(std::lround(v));
}

}  // namespace

void DomBridge::moveLayer(int doc_id, int layer_id, int relative_id, const QString& placement) {
  guarded(
      [&] { move_layer(model_.document(doc_id), layer_id, relative_id, placement_of(placement)); });
}

int DomBridge::backgroundLayerId(int doc_id) {
  return guarded([&] { return background_layer(model_.document(doc_id)).id; });
}

QVariantList DomBridge::documentSize(int doc_id) {
  return guarded([&] {
    const Document& doc = model_.document(doc_id);
    return QVariantList{doc.width, doc.height};
  });
}

// Resampling: NONE changes the resolution only (a pixel size other than the present one is
// refused); NEARESTNEIGHBOR takes a missing width or height from the other in proportion and,
// given a resolution alone, keeps the print size. Other methods are not built in.
void DomBridge::resizeImage(int doc_id, double width, double height, double resolution,
                            const QString& method) {
  guarded([&] {
    Document& doc = model_.document(doc_id);
    // A negative number stands for an argument the script left out.
    const bool has_w = width >= 0, has_h = height >= 0, has_res = resolution >= 0;
    if (method == QLatin1String("NONE")) {
      // Sizes are compared after rounding, so 800.4 counts as unchanged on a document 800 pixels
      // wide.
      if ((has_w && whole_pixels(width) != doc.width) ||
          (has_h && whole_pixels(height) != doc.height)) {
        throw_general("The pixel size cannot change without resampling.");
      }
      if (has_res) set_resolution(doc, resolution);
      return;
    }
    if (method != QLatin1String("NEARESTNEIGHBOR")) {
      throw_general("The simulated editor resamples with ResampleMethod.NEARESTNEIGHBOR only.");
    }
    double w = width, h = height;
    if (!has_w && !has_h) {
      // With no size and no resolution there is nothing to do, and the document is left untouched.
      if (!has_res) return;
      // Scaling by the ratio of resolutions keeps the print size: 3000 pixels at 300 per inch,
      // taken to 150, become 1500, still 10 inches.
      w = doc.width * resolution / doc.resolution;
      h = doc.height * resolution / doc.resolution;
    } else if (!has_w) {
      // For a document of 4000 by 3000 and a given height of 1500, the width comes out as 2000.
      w = doc.width * height / doc.height;
    } else if (!has_h) {
      h = doc.height * width / doc.width;
    }
    // Both sides are worked out and checked before the document changes, so a refused size leaves
    // the resolution as it was. Setting the resolution earlier would also spoil the ratio above,
    // which divides by the old value.
    const int new_w = whole_pixels(w), new_h = whole_pixels(h);
    if (has_res) set_resolution(doc, resolution);
    resample_nearest(doc, new_w, new_h);
  });
}

QString DomBridge::nativePath(const QString& text) const { return QDir::toNativeSeparators(text); }

// True for a folder as well as for a file.
bool DomBridge::fileExists(const QString& path) const { return QFileInfo::exists(path); }

QString DomBridge::documentFile(int doc_id) {
  return guarded([&] {
    const Document& doc = model_.document(doc_id);
    // An empty path marks a document that has no file yet.
    if (doc.file.empty()) throw ScriptError(8103, "The document has not yet been saved.");
    return QDir::toNativeSeparators(QString::fromStdString(path_text(doc.file)));
  });
}

void DomBridge::saveAsTiff(int doc_id, const QString& path, const QString& encoding,
                           bool embed_profile, bool as_copy, const QString& extension) {
  guarded([&] {
    Document& doc = model_.document(doc_id);
    TiffSaveSettings settings;
    settings.embed_profile = embed_profile;
    if (encoding == QLatin1String("TIFFLZW")) {
      settings.compression = TiffCompression::Lzw;
    } else if (encoding == QLatin1String("TIFFZIP")) {
      settings.compression = TiffCompression::Zip;
    } else if (encoding != QLatin1String("NONE")) {
      // An unknown encoding is refused before anything is written.
      throw_general("The simulated editor writes TIFF files without JPEG compression only.");
    }
    // Unlike the encoding, an unrecognised extension choice is not an error and falls back to
    // lower case.
    const ExtensionCase how = extension == QLatin1String("UPPERCASE") ? ExtensionCase::Upper
                              : extension == QLatin1String("NONE")    ? ExtensionCase::Keep
                                                                      : ExtensionCase::Lower;
    // The final name is settled once, so the file written and the one recorded in the document are
    // the same.
    const std::filesystem::path file =
        tiff_file_name(std::filesystem::path(path.toStdString()), how);
    save_tiff(doc, file, settings);
    // Reached only when the save did not throw, so a failed save leaves the document's name and
    // file alone. A copy leaves them alone too, and the document stays tied to its earlier file.
    if (!as_copy) {
      doc.file = file;
      doc.name = file.filename().string();
      doc.touch();
    }
  });
}

}  // namespace vireola::sim
