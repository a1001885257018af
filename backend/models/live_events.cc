#include "models/live_events.h"

#include "models/flat_json_writer.h"

namespace kittora {

std::string serialize(const LiveInputEvent& e) {
  return FlatJsonWriter()
      .field("kind", e.kind)
      .field("keyCode", e.key_code)
      .field("keyLabel", e.key_label)
      .field("hand", e.hand)
      .integer("keyZone", e.key_zone)
      .integer("kpm", e.kpm)
      .integer("todayKeys", e.today_keys)
      .integer("todayClicks", e.today_clicks)
      .integer("todayScrolls", e.today_scrolls)
      .number("todayDistanceM", e.today_distance_m)
      .integer("timestampMs", e.timestamp_ms)
      .finish();
}

std::string serialize(const CatRawInputEvent& e) {
  FlatJsonWriter w;
  w.field("kind", e.kind);
  if (e.code) w.field("code", *e.code);
  if (e.button) w.field("button", *e.button);
  if (e.delta) w.integer("delta", *e.delta);
  if (e.nx) w.number("nx", *e.nx);
  if (e.ny) w.number("ny", *e.ny);
  return w.finish();
}

std::string serialize(const MousePosEvent& e) {
  return FlatJsonWriter().number("nx", e.nx).number("ny", e.ny).finish();
}

std::string serialize(const StatsTickPayload& p) {
  return FlatJsonWriter()
      .integer("kpm", p.kpm)
      .integer("todayKeys", p.today_keys)
      .integer("todayClicks", p.today_clicks)
      .integer("todayScrolls", p.today_scrolls)
      .number("todayDistanceM", p.today_distance_m)
      .integer("activeSeconds", p.active_seconds)
      .integer("peakKpm", p.peak_kpm)
      .field("mood", p.mood)
      .integer("idleMs", p.idle_ms)
      .nullable("writeError", p.write_error)
      .finish();
}

}  // namespace kittora
