#include "sim/model/history.h"

#include <algorithm>

#include "sim/model/document.h"
#include "sim/model/script_error.h"

namespace vireola::sim {

int current_history_state(Document& doc, int limit) {
  if (!doc.history) doc.history = std::make_shared<History>();
  History& h = *doc.history;
  auto current = std::find_if(h.states.begin(), h.states.end(),
                              [&](const HistoryState& s) { return s.id == h.current; });
  if (current != h.states.end() && current->revision == doc.revision) return current->id;
  // A change after stepping back: the states after the current one are gone.
  if (current != h.states.end()) h.states.erase(current + 1, h.states.end());
  auto snapshot = std::make_shared<Document>(doc);
  snapshot->history.reset();  // a state holds no history of its own
  h.states.push_back({h.next_id++, std::move(snapshot), doc.revision});
  while (int(h.states.size()) > std::max(limit, 1)) h.states.erase(h.states.begin());
  h.current = h.states.back().id;
  return h.current;
}

void restore_history_state(Document& doc, int state_id) {
  if (!doc.history) throw_no_such_element();
  History& h = *doc.history;
  auto state = std::find_if(h.states.begin(), h.states.end(),
                            [&](const HistoryState& s) { return s.id == state_id; });
  if (state == h.states.end()) throw_no_such_element();
  std::shared_ptr<History> keep = doc.history;
  const int id = doc.id;
  const std::string name = doc.name;
  const auto file = doc.file;
  const std::uint64_t revision = doc.revision + 1;
  doc = *state->snapshot;
  doc.id = id;
  doc.name = name;
  doc.file = file;
  doc.history = std::move(keep);
  doc.revision = revision;
  state->revision = revision;
  h.current = state_id;
}

}  // namespace vireola::sim
