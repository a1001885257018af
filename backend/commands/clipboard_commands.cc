#include "commands/clipboard_commands.h"

#include <memory>

#include "app/app.h"
#include "clipboard_watch/capture.h"
#include "clipboard_watch/clipboard_writer.h"
#include "clipboard_watch/monitor_control.h"
#include "commands/command_table.h"
#include "core/shell.h"
#include "db/clipboard_store.h"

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
    Result<ClipboardStatePayload> s =
        get_clipboard_state(*app->db, app->clipboard_control->paused.load());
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
              return Json(paused);
            });
}

}  // namespace kittora
