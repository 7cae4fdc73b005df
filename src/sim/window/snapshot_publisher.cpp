#include "sim/window/snapshot_publisher.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <variant>

#include "sim/io/color_profiles.h"
#include "sim/model/model.h"
#include "sim/model/selection.h"
#include "sim/render/render.h"

namespace vireola::sim {

QImage make_preview(const Document& doc) {
  double s = std::min(1.0, double(PREVIEW_SIDE) / double(std::max({doc.width, doc.height, 1})));
  int w = std::max(1, int(std::lround(doc.width * s)));
  int h = std::max(1, int(std::lround(doc.height * s)));
  FloatImage f = render_composite(doc, w, h);
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    uchar* row = img.scanLine(y);
    const float* src = f.samples.data() + std::size_t(y) * std::size_t(w) * 3;
    for (std::size_t i = 0; i < std::size_t(w) * 3; ++i) {
      row[i] = uchar(std::lround(std::clamp(src[i], 0.0f, 1.0f) * 255.0f));
    }
  }
  return img;
}

namespace {

const char* kind_name(const Layer& layer) {
  if (!layer.adjustment) return "pixels";
  static constexpr const char* names[] = {"curves", "levels",         "exposure",
                                          "invert", "hue/saturation", "channel mixer"};
  static_assert(std::size(names) == std::variant_size_v<Adjustment>);
  return names[layer.adjustment->index()];
}

const char* blend_name(BlendMode mode) {
  switch (mode) {
    case BlendMode::Normal:
      return "Normal";
    case BlendMode::Divide:
      return "Divide";
    case BlendMode::Color:
      return "Color";
    case BlendMode::Luminosity:
      return "Luminosity";
    case BlendMode::Darken:
      return "Darken";
    case BlendMode::Screen:
      return "Screen";
  }
  return "";
}

const char* label_name(LayerLabel label) {
  switch (label) {
    case LayerLabel::None:
      return "";
    case LayerLabel::Red:
      return "Red";
    case LayerLabel::Orange:
      return "Orange";
    case LayerLabel::Yellow:
      return "Yellow";
    case LayerLabel::Green:
      return "Green";
    case LayerLabel::Blue:
      return "Blue";
    case LayerLabel::Violet:
      return "Violet";
    case LayerLabel::Gray:
      return "Gray";
  }
  return "";
}

}  // namespace

DocumentInfo info_of(const Document& doc, bool active) {
  DocumentInfo info;
  info.id = doc.id;
  info.name = doc.name;
  info.file = doc.file;
  info.width = doc.width;
  info.height = doc.height;
  info.bits = doc.bits;
  info.mode = mode_name(doc.mode);
  if (!doc.icc_profile.empty()) info.profile = profile_description(doc.icc_profile).value_or("");
  info.active = active;
  info.modified = doc.modified();
  for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it) {
    info.layer_names.push_back(it->name);
    info.layers.push_back({it->id, it->name, kind_name(*it), it->visible,
                           it->kind == LayerKind::Background, has_layer_mask(*it),
                           it->mask != nullptr, blend_name(it->blend), it->opacity,
                           label_name(it->label), it->id == doc.active_layer_id});
  }
  if (const Layer* layer = doc.find_layer(doc.active_layer_id)) info.active_layer = layer->name;
  if (doc.selection) {
    if (auto r = selected_bounds(*doc.selection)) {
      info.selection = std::array<int, 4>{r->left, r->top, r->right, r->bottom};
    }
  }
  for (const auto& s : doc.color_samplers) info.color_samplers.push_back({s.x, s.y});
  for (const auto& c : doc.channels) info.channels.push_back(c.name);
  return info;
}

void SnapshotPublisher::set_observer(std::function<void(const Snapshot&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void SnapshotPublisher::reset() {
  published_.reset();
  std::lock_guard lock(mutex_);
  previews_.clear();
  pending_.clear();
  last_.reset();
  ++generation_;
}

void SnapshotPublisher::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.clear();
  }
  wake_.notify_all();
  if (renderer_.joinable() && renderer_.get_id() != std::this_thread::get_id()) renderer_.join();
}

void SnapshotPublisher::publish(const Model& model, bool quit) noexcept {
  try {
    std::vector<int> unseen;
    {
      std::lock_guard lock(mutex_);
      if (!observer_ || stopping_) return;
      for (const auto& d : model.documents()) {
        if (!previews_.count(d.id)) unseen.push_back(d.id);
      }
    }
    std::vector<std::tuple<int, std::uint64_t, bool>> key;
    std::optional<int> active;
    if (!model.documents().empty()) active = model.active_id();
    for (const auto& d : model.documents()) key.emplace_back(d.id, d.revision, d.id == active);
    auto state = std::make_tuple(key, model.palettes_visible(), model.current_tool(), quit);
    if (published_ && *published_ == state) return;
    published_ = state;

    // A document's first picture is drawn here, so it never shows empty.
    std::map<int, QImage> first;
    for (int id : unseen) first[id] = make_preview(model.document(id));

    Snapshot snap;
    snap.palettes_visible = model.palettes_visible();
    snap.current_tool = model.current_tool();
    snap.quit = quit;
    std::lock_guard lock(mutex_);
    std::map<int, std::pair<std::uint64_t, QImage>> kept;
    bool queued = false;
    for (const auto& d : model.documents()) {
      auto it = previews_.find(d.id);
      auto f = first.find(d.id);
      if (it != previews_.end()) {
        kept[d.id] = it->second;
      } else if (f != first.end()) {
        kept[d.id] = {d.revision, f->second};
      } else {  // drawn meanwhile for a state that a reset took away
        kept[d.id] = {d.revision, make_preview(d)};
      }
      if (kept[d.id].first != d.revision) {
        pending_.insert_or_assign(d.id, d);
        queued = true;
      }
      snap.documents.push_back({info_of(d, d.id == active), kept[d.id].second});
    }
    std::erase_if(pending_, [&](const auto& p) { return !kept.count(p.first); });
    previews_.swap(kept);
    last_ = snap;
    if (queued) {
      if (!renderer_.joinable()) renderer_ = std::thread([this] { render_loop(); });
      wake_.notify_one();
    }
    if (observer_) observer_(*last_);
  } catch (...) {
  }
}

void SnapshotPublisher::render_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto job = pending_.extract(pending_.begin());
    const std::uint64_t generation = generation_;
    lock.unlock();
    QImage img;
    try {
      img = make_preview(job.mapped());
    } catch (...) {
      // The window keeps the last picture.
    }
    lock.lock();
    const Document& doc = job.mapped();
    auto it = previews_.find(doc.id);
    if (generation != generation_ || img.isNull() || it == previews_.end() ||
        it->second.first >= doc.revision) {
      continue;
    }
    it->second = {doc.revision, img};
    if (!last_) continue;
    for (auto& view : last_->documents) {
      if (view.info.id == doc.id) view.preview = img;
    }
    try {
      if (observer_) observer_(*last_);
    } catch (...) {
    }
  }
}

}  // namespace vireola::sim
