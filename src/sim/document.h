#pragma once
// The simulated editor's document model, in plain C++ (no script or widget types). The script
// objects, the test API and the editor window all work on it; everything here runs on the
// editor's thread.
//
// Pixels are 16-bit RGB whatever the file held (8-bit values are scaled by 257), so rendering
// has one path; `bits` keeps the depth the document reports and saves with.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireola::sim {

// Interleaved RGB samples, row by row, top row first.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> samples;  // width * height * 3

  Raster() = default;
  Raster(int w, int h) : width(w), height(h), samples(std::size_t(w) * std::size_t(h) * 3) {}
  std::uint16_t at(int x, int y, int c) const {
    return samples[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(c)];
  }
};

enum class LayerKind { Background, Pixel };
enum class BlendMode { Normal };

struct Layer {
  int id = 0;  // unique within its document
  std::string name;
  LayerKind kind = LayerKind::Pixel;
  bool visible = true;
  double opacity = 100.0;  // percent
  BlendMode blend = BlendMode::Normal;
  // Shared and immutable, so copies of a document (history, previews) cost no pixels.
  std::shared_ptr<const Raster> pixels;
};

enum class ColorMode { RGB, Grayscale };

// The enumeration name a script prints ("RGB", "GRAYSCALE").
const char* mode_name(ColorMode mode);

struct Document {
  int id = 0;  // unique while the editor runs
  std::string name;
  std::filesystem::path file;
  int width = 0;
  int height = 0;
  int bits = 8;
  ColorMode mode = ColorMode::RGB;
  double resolution = 72.0;               // pixels per inch
  std::vector<std::uint8_t> icc_profile;  // empty: untagged
  std::vector<Layer> layers;              // bottom to top
  int active_layer_id = 0;
  int next_layer_id = 1;
  // Raised by every change, so observers can tell which documents to redraw.
  std::uint64_t revision = 0;

  const Layer* find_layer(int layer_id) const;
  // The top-most layer of that name; throws ScriptError 1302 when there is none.
  const Layer& layer_by_name(const std::string& name) const;
};

// What an image file holds, as the document model takes it in.
struct ImageData {
  int width = 0;
  int height = 0;
  int bits = 8;
  ColorMode mode = ColorMode::RGB;
  double resolution = 72.0;
  std::vector<std::uint8_t> icc_profile;
  Raster pixels;
};

// The editor's whole state: the open documents in the order they were opened, the active one,
// and the application-wide settings scripts can see.
class Model {
 public:
  // Opens a new document holding `image` as its Background layer and makes it active; when a
  // document of the same file is already open it is made active instead. Returns its id.
  int open(ImageData image, const std::filesystem::path& file);

  const std::vector<Document>& documents() const { return documents_; }
  std::vector<int> document_ids() const;
  // Throws ScriptError 1302 when no open document has this id.
  const Document& document(int id) const;
  Document& document(int id);
  // The active document's id; throws ScriptError 1302 when none is open.
  int active_id() const;
  void close(int id);

  bool palettes_visible() const { return palettes_visible_; }
  void toggle_palettes() { palettes_visible_ = !palettes_visible_; }
  int display_dialogs() const { return display_dialogs_; }
  void set_display_dialogs(int mode) { display_dialogs_ = mode; }

 private:
  std::vector<Document> documents_;
  std::optional<int> active_;
  int next_id_ = 1;
  bool palettes_visible_ = true;
  int display_dialogs_ = 1;  // DialogModes.ALL
};

}  // namespace vireola::sim
