// kittora-headless: the back end without windows, for tests and automation.
// The app's window shell (ShellCore) answers both pages here as it does in
// the app, over a toolkit of JSON lines on stdin/stdout (headless/stdio_shell_host.h):
//   {"id":1,"page":"dashboard","cmd":"get_settings","args":{}}
//       -> {"page":"dashboard","id":1,"ok":...} | {...,"err":"..."}
//     (a page's bridge request, "dashboard" when "page" is left out; each
//     page has its own commands, the file commands with their gate among them)
//   {"id":2,"inject":"key_down","args":{"vk":65}} -> {"id":2,"ok":null} once the events it caused are out
//   {"id":3,"fetch":"/clipboard-images/7.png"}    -> {"id":3,"ok":{"status":200,"type":"image/png","body":"<Base64>"}}
//     (an address of our origin as the page asks for it)
//   {"id":4,"dialog_answer":"/tmp/a.json"}         -> {"id":4,"ok":null}: the next file dialog
//     picks that path (null: it is cancelled)
// Events reach each page as {"page":"pet","event":"...","payload":...};
// window operations and dialogs are lines of their own
// ({"window":"start_window_drag","page":"pet"}, {"dialog":{...},"page":...}).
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
#include "commands/command_table.h"
#include "core/clock.h"
#include "headless/platform_hooks.h"
#include "headless/stdio_shell_host.h"
#include "input_hook/handlers.h"
#include "shell/app_shell.h"
#include "shell/bridge_message.h"
#include "shell/bridge_text.h"
#include "shell/resources.h"
#include "shell/shell_core.h"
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

std::string base64(const char* data, size_t size) {
  std::string b64(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  return b64;
}

// One line from stdin, on the main loop.
void serve_line(StdioShellHost& host, const std::string& line) {
  ShellCore& shell = host.core();
  const BridgeMessage read = parse_bridge_message(line);
  const Json& msg = read.json;
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("id")) {
    host.write_line(answer_text(nullptr, Error{read.too_deep ? kTooDeepRequest
                                                             : "request is not a JSON object with an id"}));
    return;
  }
  const Json id = msg["id"];
  const std::optional<PageId> page = page_from_label(msg.value("page", "dashboard"));
  if (!page) {
    host.write_line(answer_text(id, Error{"\"page\" names no page (pet, dashboard)"}));
  } else if (msg.contains("inject") && msg["inject"].is_string()) {
    Result<Json> done = read.too_deep ? Result<Json>(Error{kTooDeepRequest})
                                      : injections().call(msg["inject"].get<std::string>(),
                                                          msg.value("args", Json::object()));
    // After the events the handler queued, which the main loop drains first.
    host.post_to_main([&host, id, done = std::move(done)] { host.write_line(answer_text(id, done)); });
  } else if (msg.contains("fetch") && msg["fetch"].is_string()) {
    shell.handle_resource(std::string(app_uri::kOrigin) + msg["fetch"].get<std::string>(),
                          host.page_address(*page), [&host, id](Response r) {
                            host.write_line(answer_text(
                                id, Json{{"status", r.status},
                                         {"type", r.content_type},
                                         {"body", base64(r.body.data, r.body.size)}}));
                          });
  } else if (msg.contains("dialog_answer")) {
    const Json& path = msg["dialog_answer"];
    if (path.is_string()) {
      host.queue_dialog_answer(path.get<std::string>());
    } else {
      host.queue_dialog_answer(std::nullopt);
    }
    host.write_line(answer_text(id, Json(nullptr)));
  } else {
    shell.handle_request(*page, line, id);
  }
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

  StdioShellHost host(stdout);
  ShellCore& shell = host.core();
  // No pet draws here: both pages are served from the start.
  shell.set_dashboard_start_after(std::chrono::milliseconds(0));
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
  if (opt.update_target.empty()) {
    app.refuse_self_update(kNoUpdateTarget);
  } else {
    const UpdateTrust trust = update_trust(true);
    CurlDownloadOptions download;
    download.ca_file = trust.ca_file;
    auto updater = std::make_shared<SelfUpdater>(std::make_unique<CurlDownloader>(download),
                                                 headless::create_update_platform(opt.update_target), shell,
                                                 trust.key);
    // The exit is the harness's orderly one.
    app.register_update_command(
        std::move(updater), [&host](std::function<void()> task) { host.post_to_main(std::move(task)); },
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

  // The pictures, the imports' file gate and the pages' own commands, as in the app.
  connect_app_to_shell(app, shell);
  shell.start({&app.commands()});

  // Lines are read on a thread of their own and served in order on the main
  // loop, each once what the one before it started is out; the end of input
  // is served after every line before it.
  std::thread([&host] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      host.post_input([&host, line = std::move(line)] { serve_line(host, line); });
    }
    host.post_input([&host] { host.quit(); });
  }).detach();
  host.run();

  app.orderly_exit();
  std::fflush(stdout);
  // Background threads are detached and never stopped: leave without running
  // static destructors under them.
  std::_Exit(0);
}
