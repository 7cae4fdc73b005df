#pragma once
// Entries of app.putCustomOptions / app.getCustomOptions. A persistent entry outlives the
// editor's restarts (Photoshop writes those to its preferences); the others last until the
// editor quits. Editor's thread only.

#include <map>
#include <string>

#include "sim/actions/descriptor.h"

namespace vireola::sim {

class CustomOptions {
 public:
  void put(const std::string& key, actions::Descriptor desc, bool persistent) {
    entries_[key] = {std::move(desc), persistent};
  }
  // None when nothing is stored under `key`.
  const actions::Descriptor* get(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.desc;
  }
  void erase(const std::string& key) { entries_.erase(key); }
  // What survives Photoshop quitting and starting again.
  void forget_non_persistent() {
    std::erase_if(entries_, [](const auto& e) { return !e.second.persistent; });
  }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    actions::Descriptor desc;
    bool persistent = false;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace vireola::sim
