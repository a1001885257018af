#pragma once
// Increments counted since the last hand-over to the database, for one date.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kittora {

struct HourDelta {
  uint64_t key_count = 0;
  uint64_t mouse_clicks = 0;
  uint64_t scroll_count = 0;
};

struct KeyDelta {
  std::string key_label;
  uint64_t count = 0;
};

// Keys and clicks counted while one program was in front; never which keys.
struct ProgramDelta {
  uint64_t key_count = 0;
  uint64_t click_count = 0;
};

// A date's per-program counts stay small: past this many distinct programs
// (a day of launching hundreds of short-lived tools) the others are counted
// together under kOtherPrograms, so no count is lost and memory stays bounded.
inline constexpr size_t kMaxProgramsPerDelta = 128;
inline constexpr const char* kOtherPrograms = "其他程序";

struct PendingDelta {
  std::unordered_map<uint32_t, HourDelta> hourly;
  std::unordered_map<std::string, KeyDelta> keys;
  uint64_t key_count = 0;
  uint64_t left_clicks = 0;
  uint64_t right_clicks = 0;
  uint64_t middle_clicks = 0;
  uint64_t scroll_count = 0;
  double mouse_distance_px = 0.0;
  uint64_t active_seconds = 0;
  uint32_t peak_kpm = 0;
  // Last, so a delta written field by field in order reads as before.
  std::unordered_map<std::string, ProgramDelta> programs;

  bool empty() const {
    return key_count == 0 && left_clicks == 0 && right_clicks == 0 && middle_clicks == 0 &&
           scroll_count == 0 && mouse_distance_px == 0.0 && active_seconds == 0 &&
           peak_kpm == 0 && hourly.empty() && keys.empty() && programs.empty();
  }
  // The counter of `program`, or of kOtherPrograms once kMaxProgramsPerDelta
  // others have one (the shared counter takes no place of theirs, so a merge
  // in any order keeps every program that had its own).
  ProgramDelta& program(const std::string& name) {
    auto it = programs.find(name);
    if (it != programs.end()) return it->second;
    const size_t named = programs.size() - programs.count(kOtherPrograms);
    if (named >= kMaxProgramsPerDelta) return programs[kOtherPrograms];
    return programs[name];
  }
  // Adds the increments of `earlier`, counted before these: sums add up, the
  // peak is the higher one, and a key label already here (the newer) is kept.
  void add_earlier(const PendingDelta& earlier) {
    for (const auto& [hour, d] : earlier.hourly) {
      HourDelta& h = hourly[hour];
      h.key_count += d.key_count;
      h.mouse_clicks += d.mouse_clicks;
      h.scroll_count += d.scroll_count;
    }
    for (const auto& [code, d] : earlier.keys) {
      auto [it, inserted] = keys.try_emplace(code, d);
      if (!inserted) it->second.count += d.count;
    }
    for (const auto& [name, d] : earlier.programs) {
      ProgramDelta& p = program(name);
      p.key_count += d.key_count;
      p.click_count += d.click_count;
    }
    key_count += earlier.key_count;
    left_clicks += earlier.left_clicks;
    right_clicks += earlier.right_clicks;
    middle_clicks += earlier.middle_clicks;
    scroll_count += earlier.scroll_count;
    mouse_distance_px += earlier.mouse_distance_px;
    active_seconds += earlier.active_seconds;
    peak_kpm = std::max(peak_kpm, earlier.peak_kpm);
  }
  // Moves the increments out, leaving an empty delta.
  PendingDelta take() {
    PendingDelta out = std::move(*this);
    *this = PendingDelta{};
    return out;
  }
};

}  // namespace kittora
