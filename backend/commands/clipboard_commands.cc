#include "commands/clipboard_commands.h"

#include <memory>

#include "app/app.h"
#include "clipboard_watch/capture.h"
#include "clipboard_watch/clipboard_writer.h"
#include "clipboard_watch/monitor_control.h"
#include "clipboard_watch/paste_shortcut.h"
#include "commands/command_table.h"
#include "core/shell.h"
#include "db/clipboard_store.h"
#include "db/database.h"
#include "models/settings.h"

namespace kittora {
namespace {

constexpr const char* kNoSuchRecord = "记录不存在";

void announce(EventSink& events) { events.emit("clipboard-updated", "true"); }

// Puts a stored picture back on the clipboard, alpha kept.
Status write_stored_image(ClipboardWriter& writer, const std::string& data_url) {
  Result<std::string> png = decode_data_url(data_url);
  if (!png.ok()) return Error{png.error()};
  Result<DecodedPng> picture = decode_png(png.value(), /*downscale=*/false);
  if (!picture.ok()) return Error{picture.error()};
  return writer.write_image(picture.value().image, png.value());
}

}  // namespace

void register_clipboard_commands(CommandTable& table, AppState& state, EventSink& events,
                                 ClipboardWriter& writer) {
  if (!state.clipboard_control)
    state.clipboard_control = std::make_shared<ClipboardMonitorControl>();
  AppState* app = &state;
  EventSink* sink = &events;
  ClipboardWriter* out = &writer;

  table.add("get_clipboard_state", {}, [app](const Json&) -> Result<Json> {
    const ClipboardMonitorControl& control = *app->clipboard_control;
    const int limit = clipboard_list_limit({control.max_unpinned.load(), control.max_unpinned_images.load()});
    Result<ClipboardStatePayload> s = get_clipboard_state(*app->db, control.paused.load(), limit);
    if (!s.ok()) return Error{s.error()};
    return Json(s.value());
  });

  table.add("copy_clipboard_item", {{"id", ArgType::kI64}},
            [app, sink, out](const Json& args) -> Result<Json> {
              const auto id = args.at("id").get<int64_t>();
              Result<std::optional<ClipboardItem>> found = get_clipboard_item_by_id(*app->db, id);
              if (!found.ok()) return Error{found.error()};
              if (!found.value()) return Error{kNoSuchRecord};
              const ClipboardItem& item = *found.value();
              if (item.category == "image") {
                // A picture row without data has nothing to offer; it still
                // counts as copied.
                if (item.image_data) {
                  if (Status s = write_stored_image(*out, *item.image_data); !s.ok()) {
                    return Error{s.error()};
                  }
                }
              } else if (Status s = out->write_text(item.content); !s.ok()) {
                return Error{s.error()};
              }
              (void)bump_clipboard_item_copy_count(*app->db, id);
              announce(*sink);
              return Json(nullptr);
            });

  table.add("toggle_clipboard_pin", {{"id", ArgType::kI64}},
            [app, sink](const Json& args) -> Result<Json> {
              Result<bool> pinned = toggle_clipboard_pin(*app->db, args.at("id").get<int64_t>());
              if (!pinned.ok()) return Error{pinned.error()};
              announce(*sink);
              return Json(pinned.value());
            });

  table.add("delete_clipboard_item", {{"id", ArgType::kI64}},
            [app, sink](const Json& args) -> Result<Json> {
              Status s = delete_clipboard_item(*app->db, args.at("id").get<int64_t>());
              if (!s.ok()) return Error{s.error()};
              announce(*sink);
              return Json(nullptr);
            });

  table.add("clear_clipboard_items", {{"keepPinned", ArgType::kBool}},
            [app, sink](const Json& args) -> Result<Json> {
              Status s = clear_clipboard_items(*app->db, args.at("keepPinned").get<bool>());
              if (!s.ok()) return Error{s.error()};
              announce(*sink);
              return Json(nullptr);
            });

  table.add("set_clipboard_paused", {{"paused", ArgType::kBool}},
            [app, sink](const Json& args) -> Result<Json> {
              const bool paused = args.at("paused").get<bool>();
              app->clipboard_control->paused.store(paused);
              announce(*sink);
              // Kept for the next start, which uses it only when the user
              // chose to keep the pause. A store that fails leaves the pause
              // in force for this run; the next start begins unpaused.
              if (Result<AppSettings> loaded = app->db->get_settings();
                  loaded.ok() && loaded.value().clipboard_paused != paused) {
                AppSettings s = std::move(loaded).value();
                s.clipboard_paused = paused;
                if (app->db->save_settings(s).ok()) sink->emit("settings-updated", settings_to_json(s).dump());
              }
              return Json(paused);
            });

  table.add("get_clipboard_recent_programs", {}, [app](const Json&) -> Result<Json> {
    Json list = Json::array();
    for (const FrontProgram& p : app->clipboard_control->recent_programs()) {
      list.push_back({{"windowClass", p.window_class}, {"instance", p.instance}, {"program", p.program}});
    }
    return list;
  });
}

Status check_clipboard_settings(const AppSettings& settings) {
  if (auto shortcut = parse_paste_shortcut(settings.paste_shortcut); !shortcut.ok()) return Error{shortcut.error()};
  for (const std::string& pattern : settings.clipboard_ignored_patterns) {
    if (Status ok = check_ignore_pattern(pattern); !ok) return ok;
  }
  return {};
}

void apply_clipboard_settings(ClipboardMonitorControl& control, const AppSettings& settings) {
  const ClipboardBounds bounds =
      clamp_clipboard_bounds(settings.clipboard_history_limit, settings.clipboard_image_limit);
  control.max_unpinned.store(bounds.max_unpinned);
  control.max_unpinned_images.store(bounds.max_unpinned_images);
  std::vector<std::string> patterns;
  for (const std::string& pattern : settings.clipboard_ignored_patterns) {
    if (check_ignore_pattern(pattern).ok()) patterns.push_back(pattern);
  }
  Result<std::shared_ptr<const ClipboardIgnoreRules>> rules =
      ClipboardIgnoreRules::create(settings.clipboard_ignored_apps, patterns);
  if (rules.ok()) control.set_ignore_rules(std::move(rules).value());
}

bool startup_clipboard_paused(const AppSettings& settings) {
  return settings.clipboard_keep_paused && settings.clipboard_paused;
}

}  // namespace kittora
