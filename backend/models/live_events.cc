#include "models/live_events.h"

namespace kittora {

Json to_json(const LiveInputEvent& e) {
  return Json{{"kind", e.kind},
              {"keyCode", e.key_code},
              {"keyLabel", e.key_label},
              {"hand", e.hand},
              {"keyZone", e.key_zone},
              {"kpm", e.kpm},
              {"todayKeys", e.today_keys},
              {"todayClicks", e.today_clicks},
              {"todayScrolls", e.today_scrolls},
              {"todayDistanceM", e.today_distance_m},
              {"timestampMs", e.timestamp_ms}};
}

Json to_json(const CatRawInputEvent& e) {
  Json j = Json::object();
  j["kind"] = e.kind;
  if (e.code) j["code"] = *e.code;
  if (e.button) j["button"] = *e.button;
  if (e.delta) j["delta"] = *e.delta;
  if (e.nx) j["nx"] = *e.nx;
  if (e.ny) j["ny"] = *e.ny;
  return j;
}

Json to_json(const MousePosEvent& e) { return Json{{"nx", e.nx}, {"ny", e.ny}}; }

Json to_json(const StatsTickPayload& p) {
  return Json{{"kpm", p.kpm},
              {"todayKeys", p.today_keys},
              {"todayClicks", p.today_clicks},
              {"todayScrolls", p.today_scrolls},
              {"todayDistanceM", p.today_distance_m},
              {"activeSeconds", p.active_seconds},
              {"peakKpm", p.peak_kpm},
              {"mood", p.mood}};
}

}  // namespace kittora
