#pragma once
// What the editor window hears of the editor: after every change the editor's thread hands the
// model here, and the observer gets a Snapshot when something it shows has changed (documents,
// their revisions, the active one, the palettes, the tool, quit). A document's first preview is
// rendered at once; later ones on a thread of their own, from a copy of the document (its pixels
// are shared, never changed in place), the latest revision of each document only, so a run's
// hundreds of changes cost it no rendering. Until a new preview is ready the snapshot carries the
// last one, and the observer is told again when it is. Snapshots go out one at a time, newest
// state last. Editor's thread, except set_observer and stop.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "sim/editor.h"
#include "sim/model/document.h"

namespace vireola::sim {

class Model;
struct Document;

// The document's composite at most PREVIEW_SIDE pixels on its long side.
QImage make_preview(const Document& doc);

// The document as the test API and the window see it.
DocumentInfo info_of(const Document& doc, bool active);

class SnapshotPublisher {
 public:
  SnapshotPublisher() = default;
  ~SnapshotPublisher() { stop(); }
  SnapshotPublisher(const SnapshotPublisher&) = delete;
  SnapshotPublisher& operator=(const SnapshotPublisher&) = delete;

  // Any thread. An empty function removes the observer. The observer is called on the
  // editor's thread or on the rendering thread, one call at a time; it must not block.
  void set_observer(std::function<void(const Snapshot&)> observer);
  // Forget what was sent, so the next publish() sends in any case.
  void reset();
  // Never throws: the window misses one picture and the editor carries on.
  void publish(const Model& model, bool quit) noexcept;
  // Ends the rendering thread (the editor stops); any thread.
  void stop();

 private:
  void render_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void(const Snapshot&)> observer_;
  // Guarded by mutex_: each document's latest preview and its revision, the documents waiting
  // for a new one, the snapshot sent last, and a count of resets that makes older work stale.
  std::map<int, std::pair<std::uint64_t, QImage>> previews_;
  std::map<int, Document> pending_;
  std::optional<Snapshot> last_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::thread renderer_;
  // Editor's thread only.
  std::optional<
      std::tuple<std::vector<std::tuple<int, std::uint64_t, bool>>, bool, std::string, bool>>
      published_;
};

}  // namespace vireola::sim
