#pragma once
// Payloads of the live input events and the one-second statistics tick.
#include <cstdint>
#include <optional>
#include <string>


namespace kittora {

struct LiveInputEvent {  // "input-activity"
  std::string kind;
  std::string key_code;
  std::string key_label;
  std::string hand;
  uint32_t key_zone = 0;
  uint32_t kpm = 0;
  uint64_t today_keys = 0;
  uint64_t today_clicks = 0;
  uint64_t today_scrolls = 0;
  double today_distance_m = 0.0;
  int64_t timestamp_ms = 0;
};

struct CatRawInputEvent {  // "cat-raw-input"; absent fields are left out of the JSON
  std::string kind;
  std::optional<std::string> code;
  std::optional<std::string> button;
  std::optional<int32_t> delta;
  std::optional<double> nx;
  std::optional<double> ny;
};

struct MousePosEvent {  // "mouse-pos"
  double nx = 0.0;
  double ny = 0.0;
};

struct StatsTickPayload {  // "stats-tick"
  uint32_t kpm = 0;
  uint64_t today_keys = 0;
  uint64_t today_clicks = 0;
  uint64_t today_scrolls = 0;
  double today_distance_m = 0.0;
  uint64_t active_seconds = 0;
  uint32_t peak_kpm = 0;
  std::string mood;
  // Milliseconds since the last input of any kind on the desktop (pointer
  // moves too), or since counting began.
  uint64_t idle_ms = 0;
  // Why counts could not be written to the store (they wait in memory until a
  // write succeeds); none (null) while writes succeed.
  std::optional<std::string> write_error;
};

// The payloads as compact JSON text, written without building a JSON
// document: they are serialised on the input path for every event.
std::string serialize(const LiveInputEvent& e);
std::string serialize(const CatRawInputEvent& e);
std::string serialize(const MousePosEvent& e);
std::string serialize(const StatsTickPayload& p);

}  // namespace kittora
