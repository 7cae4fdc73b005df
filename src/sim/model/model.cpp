#include "sim/model/model.h"

#include <algorithm>
#include <utility>

#include "sim/model/script_error.h"

namespace vireola::sim {

namespace {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace

int Model::open(ImageData image, const std::filesystem::path& file) {
  // Like Photoshop, opening a file that is already open brings its document forward.
  for (const auto& d : documents_) {
    if (!d.file.empty() && same_file(d.file, file)) {
      active_ = d.id;
      return d.id;
    }
  }
  Document doc;
  doc.id = next_id_++;
  doc.name = file.filename().string();
  doc.file = file;
  doc.width = image.width;
  doc.height = image.height;
  doc.bits = image.bits;
  doc.mode = image.mode;
  doc.resolution = image.resolution;
  doc.icc_profile = std::move(image.icc_profile);
  Layer background;
  background.id = doc.next_layer_id++;
  background.name = "Background";
  background.kind = LayerKind::Background;
  background.pixels = std::make_shared<const Raster>(std::move(image.pixels));
  doc.active_layer_id = background.id;
  doc.layers.push_back(std::move(background));
  documents_.push_back(std::move(doc));
  active_ = documents_.back().id;
  return documents_.back().id;
}

std::vector<int> Model::document_ids() const {
  std::vector<int> ids;
  ids.reserve(documents_.size());
  for (const auto& d : documents_) ids.push_back(d.id);
  return ids;
}

const Document& Model::document(int id) const {
  auto it = std::find_if(documents_.begin(), documents_.end(),
                         [id](const Document& d) { return d.id == id; });
  if (it == documents_.end()) throw_no_such_element();
  return *it;
}

Document& Model::document(int id) {
  return const_cast<Document&>(std::as_const(*this).document(id));
}

int Model::active_id() const {
  if (!active_) throw_no_such_element();
  return *active_;
}

void Model::close(int id) {
  auto it = std::find_if(documents_.begin(), documents_.end(),
                         [id](const Document& d) { return d.id == id; });
  if (it == documents_.end()) throw_no_such_element();
  documents_.erase(it);
  // The most recently opened of the remaining documents comes forward.
  if (active_ == id) {
    active_.reset();
    if (!documents_.empty()) active_ = documents_.back().id;
  }
}

void Model::set_current_tool(const std::string& id) {
  if (!is_tool_id(id)) throw_general("The tool \"" + id + "\" is not available.");
  current_tool_ = id;
}

void Model::set_maximize_compatibility(const std::string& value) {
  if (value != "ALWAYS" && value != "ASK" && value != "NEVER") {
    throw ScriptError(1220, "Illegal argument - argument 1");
  }
  maximize_compatibility_ = value;
}

}  // namespace vireola::sim
