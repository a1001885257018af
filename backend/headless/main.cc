// kittora-headless: the back end without windows, for tests and automation.
// Requests and answers are bridge messages as JSON lines on stdin/stdout:
//   {"id":1,"cmd":"get_settings","args":{}}      -> {"id":1,"ok":...} | {"id":1,"err":"..."}
//   {"id":2,"inject":"key_down","args":{"vk":65}} -> {"id":2,"ok":null} once the handler returned
//   {"id":3,"fetch":"/clipboard-images/7.png"}    -> {"id":3,"ok":{"status":200,"type":"image/png","body":"<Base64>"}}
//     (an address of the page's origin that the app's window shell makes
//     rather than reads from its files: the clipboard history's pictures)
// Events arrive as {"event":"...","payload":...}.
// perform_self_update acts on the program named by --update-target PATH
// (refused without it): the whole installer against a copy, never against the
// harness itself. After a successful update the harness answers, starts the
// new program as the app would, and exits 0. The test hooks of update_trust.h
// (local CA file and release key) are honoured. End of stdin and the
// system's stop request (SIGTERM, SIGINT; Ctrl+C, Ctrl+Break on Windows) are
// the orderly exit (the counts are flushed first).
#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "app/app.h"
#include "clipboard_watch/clipboard_writer.h"
#include "commands/clipboard_images.h"
#include "commands/command_table.h"
#include "core/clock.h"
#include "db/picture_reader.h"
#include "headless/platform_hooks.h"
#include "headless/stdio_shell.h"
#include "input_hook/handlers.h"
#include "shell/bridge_message.h"
#include "shell/bridge_text.h"
#include "shell/resources.h"
#include "updater/curl_downloader.h"
#include "updater/installer.h"
#include "updater/update_trust.h"

using namespace kittora;

namespace {

struct Options {
  std::filesystem::path data_dir;
  std::string input = "none";
  std::string clipboard = "none";
  int32_t screen_w = 1920, screen_h = 1080;
  std::filesystem::path update_target;
};

constexpr const char* kNoUpdateTarget = "kittora-headless 未指定要更新的程序（请用 --update-target PATH 启动），不执行自我更新";

// "WxH" with both sides positive.
bool parse_screen(const std::string& text, int32_t& w, int32_t& h) {
  int pw = 0, ph = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &pw, &ph, &tail) != 2 || pw <= 0 || ph <= 0) return false;
  w = pw, h = ph;
  return true;
}

int usage(const std::string& why) {
  const char* hooks = headless::hooks_name();
  std::fprintf(stderr,
               "kittora-headless: %s\nusage: kittora-headless [--data-dir DIR] [--input %s|none] "
               "[--clipboard %s|none] [--screen WxH] [--update-target PATH]\n",
               why.c_str(), hooks, hooks);
  return 2;
}

// Input injection goes through the very handlers the platform hooks call.
const CommandTable& injections() {
  static const CommandTable table = [] {
    CommandTable t;
    t.add("key_down", {{"vk", ArgType::kU32}}, [](const Json& a) -> Result<Json> {
      handle_key_down(a["vk"].get<uint32_t>());
      return Json(nullptr);
    });
    t.add("key_up", {{"vk", ArgType::kU32}}, [](const Json& a) -> Result<Json> {
      handle_key_up(a["vk"].get<uint32_t>());
      return Json(nullptr);
    });
    t.add("mouse_move", {{"x", ArgType::kI64}, {"y", ArgType::kI64}}, [](const Json& a) -> Result<Json> {
      handle_mouse_move(static_cast<int32_t>(a["x"].get<int64_t>()), static_cast<int32_t>(a["y"].get<int64_t>()));
      return Json(nullptr);
    });
    t.add("mouse_action", {{"action", ArgType::kString}, {"delta", ArgType::kI64}},
          [](const Json& a) -> Result<Json> {
            handle_mouse_action(a["action"].get<std::string>(), static_cast<int32_t>(a["delta"].get<int64_t>()));
            return Json(nullptr);
          });
    t.add("mouse_up", {{"button", ArgType::kString}}, [](const Json& a) -> Result<Json> {
      handle_mouse_up(a["button"].get<std::string>());
      return Json(nullptr);
    });
    return t;
  }();
  return table;
}

// What the window shell would answer for a generated address of our origin.
Result<Json> fetched(const GeneratedRoutes& routes, const std::string& path) {
  const GeneratedRoutes::Serve* serve = routes.find(path);
  if (serve == nullptr) return Error{"no generated resource at this address"};
  const app_uri::Resource r = (*serve)(path);
  std::string b64(sodium_base64_ENCODED_LEN(r.body.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(r.body.data()),
                    r.body.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  return Json{{"status", r.status}, {"type", r.content_type}, {"body", std::move(b64)}};
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--data-dir" || a == "--input" || a == "--clipboard" || a == "--screen" || a == "--update-target") &&
        i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--data-dir") opt.data_dir = v;
      else if (a == "--update-target") opt.update_target = std::filesystem::absolute(v);
      else if (a == "--input") opt.input = v;
      else if (a == "--screen") {
        if (!parse_screen(v, opt.screen_w, opt.screen_h)) return usage("--screen takes WxH, e.g. 1920x1080");
      } else opt.clipboard = v;
    } else {
      return usage("unknown option " + a);
    }
  }
  const std::string hooks = headless::hooks_name();
  if (opt.input != "none" && opt.input != hooks) return usage("--input takes " + hooks + " or none");
  if (opt.clipboard != "none" && opt.clipboard != hooks) return usage("--clipboard takes " + hooks + " or none");
  if (opt.data_dir.empty()) opt.data_dir = default_data_dir();

  // Set up before any thread starts (on Linux, threads inherit the signal mask).
  static std::atomic<App*> running{nullptr};
  headless::on_stop_request([] {
    // A stop before the store is open has nothing to flush.
    if (App* app = running.load()) app->orderly_exit();
    std::fflush(stdout);
    std::_Exit(0);
  });

  StdioShell shell(stdout);
  auto created = App::create(opt.data_dir, shell, std::make_shared<SystemClock>());
  if (!created) {
    std::fprintf(stderr, "failed to open sqlite db: %s\n", created.error().c_str());
    return 1;
  }
  App& app = *created.value();
  app.apply_startup_window_settings();

  // Copy-back: the platform's own clipboard writer, or none without --clipboard.
  std::unique_ptr<ClipboardWriter> writer = std::make_unique<UnavailableClipboardWriter>();
  if (opt.clipboard != "none") {
    auto own = headless::create_clipboard_writer();
    if (!own) {
      std::fprintf(stderr, "kittora-headless: %s\n", own.error().c_str());
      return 1;
    }
    writer = std::move(own).value();
  }
  app.register_clipboard_commands(*writer);
  // Tests and automation import from any path they name; there is no dialog.
  app.register_extension_commands([](const std::string&) { return true; });
  if (opt.update_target.empty()) {
    app.refuse_self_update(kNoUpdateTarget);
  } else {
    const UpdateTrust trust = update_trust(true);
    CurlDownloadOptions download;
    download.ca_file = trust.ca_file;
    auto updater = std::make_shared<SelfUpdater>(std::make_unique<CurlDownloader>(download),
                                                 headless::create_update_platform(opt.update_target), shell,
                                                 trust.key);
    // No main loop here: the restart runs on the update's own thread, and
    // the exit is the harness's orderly one.
    app.register_update_command(
        std::move(updater), [](std::function<void()> task) { task(); },
        [] {
          std::fflush(stdout);
          std::_Exit(0);
        });
  }

  // Pointer positions are normalised by this size (the X11 hook reports the
  // real primary monitor instead).
  set_primary_screen_size(opt.screen_w, opt.screen_h);
  app.start_input_monitor();
  running.store(&app);
  if (opt.input != "none") {
    if (Status hook = headless::start_input_hook(); !hook) {
      std::fprintf(stderr, "kittora-headless: %s\n", hook.error().c_str());
      return 1;
    }
  }
  if (opt.clipboard != "none") {
    if (Status monitor = headless::start_clipboard_monitor(app.state().background_db, shell, app.state().clipboard_control);
        !monitor) {
      std::fprintf(stderr, "kittora-headless: %s\n", monitor.error().c_str());
      return 1;
    }
  }

  // The app's shell serves the clipboard's pictures through a connection of their own.
  Result<std::unique_ptr<ClipboardPictureReader>> opened_pictures =
      ClipboardPictureReader::open(opt.data_dir / "kittora.db");
  GeneratedRoutes routes;
  if (opened_pictures.ok()) {
    std::shared_ptr<ClipboardPictureReader> reader = std::move(opened_pictures).value();
    routes.add(is_clipboard_image_request,
               [reader](const std::string& path) { return serve_clipboard_image(*reader, path); });
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const BridgeMessage read = parse_bridge_message(line);
    const Json& msg = read.json;
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("id")) {
      shell.write_line(answer_text(nullptr, Error{read.too_deep ? kTooDeepRequest
                                                                : "request is not a JSON object with an id"}));
      continue;
    }
    const Json id = msg["id"];
    if (read.too_deep) {
      shell.write_line(answer_text(id, Error{kTooDeepRequest}));
      continue;
    }
    const Json args = msg.value("args", Json::object());
    if (msg.contains("inject") && msg["inject"].is_string()) {
      shell.write_line(answer_text(id, injections().call(msg["inject"].get<std::string>(), args)));
    } else if (msg.contains("fetch") && msg["fetch"].is_string()) {
      // Off the command loop, as the window shell serves these off its main loop.
      std::thread([&shell, &routes, id, path = msg["fetch"].get<std::string>()] {
        shell.write_line(answer_text(id, fetched(routes, path)));
      }).detach();
    } else if (msg.contains("cmd") && msg["cmd"].is_string()) {
      app.commands().dispatch(msg["cmd"].get<std::string>(), args, [&shell, id](Result<Json> r) {
        shell.write_line(answer_text(id, r));
      });
    } else {
      shell.write_line(answer_text(id, Error{"request needs \"cmd\" or \"inject\""}));
    }
  }
  app.orderly_exit();
  std::fflush(stdout);
  // Background threads are detached and never stopped: leave without running
  // static destructors under them.
  std::_Exit(0);
}
