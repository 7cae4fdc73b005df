/*
 * Answers the host services' questions about drives from a table in memory, while process runs and
 * executable searches go to the native system. A test adds drives, adjusts their answers through
 * the setters, and reads the query counters to see how often the code under test asked. One mutex
 * guards the table, the counters and the hold state, and a condition variable lets a test wait for
 * a query or freeze one halfway. The order for freezing is hold_next_query(), start the query on
 * another thread, wait_held(), make changes, release_held().
 */
#pragma once
// A drive table for the host-service tests: drive roots mapped to temporary folders, chosen
// free space and seek-penalty answers, queries that fail. Everything else (processes, the
// executable search) goes to the real system unless a test overrides it.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/system.h"

namespace vireola::test {

class FakeSystem : public platform::System {
 public:
  struct Drive {
    std::string root;
    platform::DriveType type = platform::DriveType::Fixed;
    std::uint64_t free = 0;
    // nullopt: the query fails
    std::optional<bool> seek_penalty = true;
    // Makes free_space() throw, whatever number is stored in free.
    bool free_fails = false;
  };

  explicit FakeSystem(const std::filesystem::path& base)
      : base_(base), native_(platform::native_system()) {
    std::filesystem::create_directories(base_);
  }

  // Adds a drive whose root folder is base/<letter>.
  void add(const std::string& root, std::uint64_t free, std::optional<bool> seek_penalty,
           platform::DriveType type = platform::DriveType::Fixed) {
    // std::mutex is not recursive, so code holding m_ must use root_path_locked() and not
    // folder(), which locks again.
    std::lock_guard g(m_);
    // The values follow the field order of Drive, which differs from the parameter order. Adding
    // the same root twice leaves the first entry in effect, because find() returns the first
    // match.
    drives_.push_back({root, type, free, seek_penalty, false});
    std::filesystem::create_directories(root_path_locked(root));
  }

  void set_free(const std::string& root, std::uint64_t free) {
    std::lock_guard g(m_);
    // Throws for a root that was never added, so a mistyped root in a test does not pass
    // unnoticed.
    find(root).free = free;
  }
  void set_free_fails(const std::string& root, bool fails) {
    std::lock_guard g(m_);
    find(root).free_fails = fails;
  }
  void set_seek_penalty(const std::string& root, std::optional<bool> answer) {
    std::lock_guard g(m_);
    find(root).seek_penalty = answer;
  }

  // These public members are not guarded by their writers, so set them before other threads use
  // the object. A failed listing gives nullopt, which differs from the empty list of a system
  // without drives.
  bool listing_fails = false;
  bool type_fails = false;
  // The answer of writable() for shared_temp_root() alone; other paths are put to the native
  // system.
  bool shared_root_writable = false;
  std::filesystem::path system_temp;
  bool system_temp_fails = false;  // the system cannot name its temporary folder
  std::filesystem::path exe_dir;
  std::map<std::string, std::string> registry;     // "key|value" -> text
  std::map<std::string, std::string> environment;  // overrides of the real environment

  std::filesystem::path folder(const std::string& root) {
    std::lock_guard g(m_);
    return root_path_locked(root);
  }

  int seek_queries(const std::string& root) {
    std::lock_guard g(m_);
    // A root that was never asked about gives 0.
    return seek_queries_[root];
  }
  int free_queries(const std::string& root) {
    std::lock_guard g(m_);
    return free_queries_[root];
  }
  // The next free-space query of `root` takes its answer at once but gives it back only after
  // release_held(): a query in flight across whatever the test does meanwhile.
  void hold_next_query(const std::string& root) {
    std::lock_guard g(m_);
    hold_ = root;
    // Clears the mark of an earlier hold, without which wait_held() would return at once and the
    // new query would not be held.
    holding_ = false;
  }
  void wait_held() {
    std::unique_lock g(m_);
    // The flag stays set after the query is caught, so it does not matter whether the test or the
    // query gets here first.
    cv_.wait(g, [&] { return holding_; });
  }
  void release_held() {
    std::lock_guard g(m_);
    // The held query waits for hold_ to become empty, so clearing it must come before the wake-up.
    hold_.clear();
    cv_.notify_all();
  }
  // Blocks until `root` has been asked for its free space at least `n` times in all.
  void wait_free_queries(const std::string& root, int n) {
    std::unique_lock g(m_);
    // The count runs from construction, so a test waiting for one more query has to add 1 to the
    // count it read before.
    cv_.wait(g, [&] { return free_queries_[root] >= n; });
  }

  std::optional<std::vector<std::string>> drive_roots() override {
    std::lock_guard g(m_);
    if (listing_fails) return std::nullopt;
    std::vector<std::string> out;
    for (const Drive& d : drives_) out.push_back(d.root);
    return out;
  }
  std::optional<platform::DriveType> drive_type(const std::string& root) override {
    std::lock_guard g(m_);
    if (type_fails) return std::nullopt;
    return find(root).type;
  }
  std::filesystem::path root_path(const std::string& root) override { return folder(root); }
  std::uint64_t free_space(const std::string& root) override {
    std::unique_lock g(m_);
    // Counted before anything can throw or block, so failed and held queries are included and
    // wait_free_queries() can return while one is held.
    ++free_queries_[root];
    cv_.notify_all();
    Drive& d = find(root);
    if (d.free_fails) {
      throw std::filesystem::filesystem_error("not ready", root_path_locked(root),
                                              std::make_error_code(std::errc::io_error));
    }
    // Only one query is held; another for the same root meanwhile finds holding_ set and returns
    // the current value.
    if (!hold_.empty() && hold_ == root && !holding_) {
      // Copied before the wait, which releases m_ and lets set_free() run. With 100 free, a hold,
      // set_free() to 40 and a release, this query returns 100 and the next one 40. The copy also
      // avoids using d after an add() that may have moved the vector's elements.
      const std::uint64_t answer = d.free;
      holding_ = true;
      cv_.notify_all();
      cv_.wait(g, [&] { return hold_.empty(); });
      return answer;
    }
    return d.free;
  }
  std::optional<bool> incurs_seek_penalty(const std::string& root) override {
    std::lock_guard g(m_);
    ++seek_queries_[root];
    return find(root).seek_penalty;
  }
  std::optional<std::string> registry_text(const std::string& key,
                                           const std::string& value) override {
    auto it = registry.find(key + "|" + value);
    if (it == registry.end()) return std::nullopt;
    return it->second;
  }
  bool writable(const std::filesystem::path& p) override {
    return p == shared_temp_root() ? shared_root_writable : native_->writable(p);
  }
  std::filesystem::path shared_temp_dir() override { return base_ / "shared" / "Temp"; }
  std::filesystem::path shared_temp_root() override { return base_ / "shared"; }
  std::filesystem::path system_temp_dir() override {
    if (system_temp_fails) {
      throw std::filesystem::filesystem_error("temp_directory_path", system_temp,
                                              std::make_error_code(std::errc::not_a_directory));
    }
    return system_temp.empty() ? base_ / "systemp" : system_temp;
  }
  std::filesystem::path executable_dir() override {
    return exe_dir.empty() ? base_ / "exe" : exe_dir;
  }
  std::optional<std::string> env(const std::string& name) override {
    // An override with empty text still counts as set; a name without an override is looked up in
    // the real environment.
    if (auto it = environment.find(name); it != environment.end()) return it->second;
    return native_->env(name);
  }
  std::optional<std::filesystem::path> find_executable(const std::string& name) override {
    return native_->find_executable(name);
  }
  int run_hidden(const std::vector<platform::Arg>& argv) override {
    {
      // The lock covers only the counter, so a long-running process does not block other calls.
      // Counting comes first, so a start that fails is counted too.
      std::lock_guard g(m_);
      ++processes_started_;
    }
    return native_->run_hidden(argv);
  }
  int processes_started() {
    std::lock_guard g(m_);
    return processes_started_;
  }

 private:
  // Call with m_ held, and do not keep the reference after releasing it, since add() can move the
  // elements.
  Drive& find(const std::string& root) {
    for (Drive& d : drives_) {
      if (d.root == root) return d;
    }
    throw std::filesystem::filesystem_error("no such drive", root,
                                            std::make_error_code(std::errc::no_such_device));
  }
  std::filesystem::path root_path_locked(const std::string& root) const {
    // Uses only the first character, so "C:/" maps to drives/C under base_, and roots sharing that
    // character share a folder.
    return base_ / "drives" / root.substr(0, 1);
  }

  std::filesystem::path base_;
  std::shared_ptr<platform::System> native_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string hold_;
  bool holding_ = false;
  std::vector<Drive> drives_;
  std::map<std::string, int> seek_queries_;
  std::map<std::string, int> free_queries_;
  int processes_started_ = 0;
};

}  // namespace vireola::test
