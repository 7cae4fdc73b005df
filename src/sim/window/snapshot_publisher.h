#pragma once
// What the editor window hears of the editor: after every change the editor's thread hands the
// model here, and the observer gets a Snapshot when something it shows has changed (documents,
// their revisions, the active one, the palettes, quit). Previews are rendered only for
// documents whose revision moved. Editor's thread, except set_observer.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "sim/editor.h"

namespace vireola::sim {

class Model;
struct Document;

// The document's composite at most PREVIEW_SIDE pixels on its long side.
QImage make_preview(const Document& doc);

// The document as the test API and the window see it.
DocumentInfo info_of(const Document& doc, bool active);

class SnapshotPublisher {
 public:
  // Any thread. An empty function removes the observer.
  void set_observer(std::function<void(const Snapshot&)> observer);
  // Forget what was sent, so the next publish() sends in any case.
  void reset();
  // Never throws: the window misses one picture and the editor carries on.
  void publish(const Model& model, bool quit) noexcept;

 private:
  std::mutex mutex_;
  std::function<void(const Snapshot&)> observer_;
  std::map<int, std::pair<std::uint64_t, QImage>> previews_;
  std::optional<
      std::tuple<std::vector<std::tuple<int, std::uint64_t, bool>>, bool, std::string, bool>>
      published_;
};

}  // namespace vireola::sim
