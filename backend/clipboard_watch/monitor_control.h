#pragma once
// Shared between the clipboard monitor thread and the clipboard commands. The
// words are read and written without a lock; nothing relies on an ordering
// between them. The rules and the recent programs have their own lock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "clipboard_watch/ignore_rules.h"

namespace kittora {

struct ClipboardMonitorControl {
  // The clipboard sequence number last consumed by the monitor. Starts at the
  // sequence number current when the monitor starts, so whatever is on the
  // clipboard then is never recorded.
  std::atomic<uint32_t> last_seq{0};
  // Privacy mode: changes are consumed without being recorded. Not persisted.
  std::atomic<bool> paused{false};
  // The history's bounds of unpinned rows and pictures, as the settings give
  // them; pruning after each capture keeps to them.
  std::atomic<uint32_t> max_unpinned{200};
  std::atomic<uint32_t> max_unpinned_images{36};

  // What is never recorded; none until the settings are applied.
  std::shared_ptr<const ClipboardIgnoreRules> ignore_rules() const {
    std::lock_guard<std::mutex> lock(mu_);
    return rules_;
  }
  void set_ignore_rules(std::shared_ptr<const ClipboardIgnoreRules> rules) {
    std::lock_guard<std::mutex> lock(mu_);
    rules_ = std::move(rules);
  }

  // The programs seen copying lately, newest first, each once: the settings
  // offer them as programs not to record. Bounded to kRecentPrograms.
  static constexpr size_t kRecentPrograms = 12;
  void saw_copy_from(const FrontProgram& front) {
    if (front.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    std::erase(recent_, front);
    recent_.push_front(front);
    if (recent_.size() > kRecentPrograms) recent_.pop_back();
  }
  std::vector<FrontProgram> recent_programs() const {
    std::lock_guard<std::mutex> lock(mu_);
    return {recent_.begin(), recent_.end()};
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const ClipboardIgnoreRules> rules_;  // guarded by mu_
  std::deque<FrontProgram> recent_;                    // guarded by mu_
};

}  // namespace kittora
