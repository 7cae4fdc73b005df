#pragma once
// History states. This editor's rule: a state is recorded when a script asks for the current
// one (`activeHistoryState`): the document as it is at that moment, unless the state recorded
// last still matches the document, which is then answered again. Assigning a recorded state
// makes the document what it was then (layers, pixels, selection, alpha channels, colour
// samplers, size, depth, resolution); the states recorded after it stay until the document
// changes and a new state is asked for, which drops them, as Photoshop drops the states after
// the one stepped back to. At most `limit` states are kept, the oldest go first.
//
// A state shares every pixel buffer with the document (they are never changed in place), so a
// state costs what the document has changed since, not a copy of the document.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vireola::sim {

struct Document;

struct HistoryState {
  int id = 0;  // unique within its document
  std::shared_ptr<const Document> snapshot;
  std::uint64_t revision = 0;  // the document's revision the snapshot shows
};

struct History {
  std::vector<HistoryState> states;  // oldest first
  int current = 0;                   // id of the state the document stands at; 0: none yet
  int next_id = 1;
};

// The id of the current state, recorded now when needed.
int current_history_state(Document& doc, int limit);
// Throws ScriptError 1302 for a state the document does not hold (never recorded, dropped, or
// another document's).
void restore_history_state(Document& doc, int state_id);

}  // namespace vireola::sim
