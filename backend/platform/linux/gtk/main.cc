// The application entry on Linux/X11: GTK3 + WebKit2GTK windows, the tray,
// the platform's input hook and clipboard monitor around the platform-free
// core. Options: --version, --help and GTK's own. One copy runs per data
// folder; a second start shows the running copy's control centre and leaves.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/render_quality.h"
#include "commands/input_access_commands.h"
#include "core/clock.h"
#include "platform/linux/evdev/input_access.h"
#include "platform/linux/gtk/clipboard_gtk.h"
#include "platform/linux/gtk/dialogs_gtk.h"
#include "platform/linux/gtk/gl_renderer_egl.h"
#include "platform/linux/gtk/input_sources_linux.h"
#include "platform/linux/gtk/shell_webkitgtk.h"
#include "platform/linux/gtk/single_instance.h"
#include "platform/linux/gtk/tray_appindicator.h"
#include "platform/linux/update_platform_linux.h"
#include "platform/linux/x11/clipboard_x11.h"
#include "shell/app_shell.h"
#include "shell/bridge_text.h"
#include "updater/curl_downloader.h"
#include "updater/installer.h"
#include "updater/update_trust.h"

namespace kittora {
namespace {

constexpr const char* kIconResource = "/io/kittora/Kittora/icons/app.png";
// Shown in the tray when the build carries no application icon.
constexpr const char* kFallbackTrayIcon = "face-smile";

// Thread: main loop. SIGTERM and SIGINT take the tray's quit path.
gboolean on_exit_signal(gpointer data) {
  static_cast<AppRuntime*>(data)->request_exit();
  return G_SOURCE_CONTINUE;
}

// Start-up cannot go on once background threads run: leave at once rather
// than tear down state those threads still use.
[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  _exit(EXIT_FAILURE);
}

// Test hook: with a probe file (test build only), what a dialog says once it
// is on screen goes there as a report of the stage "dialog".
std::function<void(const ShownDialogText&)> report_dialog(const std::filesystem::path& probe_file) {
  if (probe_file.empty()) return nullptr;
  return [probe_file](const ShownDialogText& shown) {
    Json line = Json::object();
    line["view"] = "dialog";
    line["stage"] = "dialog";
    line["report"] = {{"title", shown.title}, {"text", shown.text}, {"secondaryText", shown.secondary_text}};
    if (FILE* f = std::fopen(probe_file.c_str(), "a")) {
      std::fputs((json_text(line) + "\n").c_str(), f);
      std::fclose(f);
    }
  };
}

std::filesystem::path cache_dir() { return std::filesystem::path(g_get_user_cache_dir()) / kAppId; }

// The tray host loads icons by file name, so the embedded icon is written out
// once per start; windows take it straight from the resource.
std::string prepare_icon() {
  GBytes* bytes = g_resources_lookup_data(kIconResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return kFallbackTrayIcon;
  if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(kIconResource, nullptr)) {
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
  std::error_code ec;
  const auto dir = cache_dir();
  std::filesystem::create_directories(dir, ec);
  const auto path = dir / "tray-icon.png";
  gsize size = 0;
  const auto* data = static_cast<const gchar*>(g_bytes_get_data(bytes, &size));
  const bool written = g_file_set_contents(path.c_str(), data, static_cast<gssize>(size), nullptr);
  g_bytes_unref(bytes);
  return written ? path.string() : kFallbackTrayIcon;
}

// The test build (the one with the page probe) honours the update test
// hooks (a local CA and release key, see update_trust.h); the product always
// uses the system's trust store and the built-in publisher key.
std::shared_ptr<SelfUpdater> make_updater(EventSink& events) {
  const UpdateTrust trust = update_trust(page_probe::compiled_in());
  CurlDownloadOptions download;
  download.ca_file = trust.ca_file;
  return std::make_shared<SelfUpdater>(std::make_unique<CurlDownloader>(download),
                                       std::make_unique<LinuxUpdatePlatform>(), events, trust.key);
}

struct StartOptions {
  // This start replaces the running copy (a self-update's restart).
  bool replace_running = false;
  RenderQuality render_quality = RenderQuality::kAuto;
};

// --version and --help answer without a display; GTK's options stay usable.
StartOptions parse_options(int& argc, char**& argv) {
  gboolean show_version = FALSE;
  gboolean replace_running = FALSE;
  gchar* render_quality = nullptr;
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &show_version, "Print the version and exit", nullptr},
      {"render-quality", 0, 0, G_OPTION_ARG_STRING, &render_quality,
       "How the cat is drawn: auto (by the graphics driver, the default), full, or software "
       "(cheaper, for software GL)",
       "auto|full|software"},
      {kReplaceRunningFlag + 2, 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, &replace_running,
       "Wait for the running copy to leave instead of showing it", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* context = g_option_context_new(nullptr);
  g_option_context_set_summary(context,
                               "Nimbi, the desktop cat that mirrors your typing, with its control centre.\n"
                               "A second start shows the running copy's control centre.");
  g_option_context_add_main_entries(context, entries, nullptr);
  g_option_context_add_group(context, gtk_get_option_group(FALSE));
  GError* error = nullptr;
  if (!g_option_context_parse(context, &argc, &argv, &error)) {
    std::fprintf(stderr, "kittora: %s\nTry 'kittora --help' for the options.\n", error->message);
    std::exit(2);
  }
  g_option_context_free(context);
  if (show_version) {
    std::printf("Kittora %s\n", KITTORA_VERSION);
    std::exit(EXIT_SUCCESS);
  }
  StartOptions options;
  options.replace_running = replace_running;
  if (render_quality) {
    std::optional<RenderQuality> quality = parse_render_quality(render_quality);
    g_free(render_quality);
    if (!quality) {
      std::fprintf(stderr, "kittora: --render-quality must be auto, full or software\n");
      std::exit(2);
    }
    options.render_quality = *quality;
  }
  return options;
}

// The primary monitor's origin and size in device pixels (XInput2 reports
// positions against the same rectangle).
GdkRectangle primary_monitor() {
  GdkRectangle g{0, 0, 1920, 1080};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return g;
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  gdk_monitor_get_geometry(monitor, &g);
  return {g.x * scale, g.y * scale, g.width * scale, g.height * scale};
}

// On Wayland the pointer's position is known only while it is over one of our
// (X) windows: every motion there re-anchors the position tracked from the
// devices' relative motion. Every event then goes on to GTK as usual.
void anchor_pointer_on_motion(InputSourceController& input) {
  gdk_event_handler_set(
      [](GdkEvent* event, gpointer data) {
        if (event->type == GDK_MOTION_NOTIFY) {
          const GdkRectangle primary = primary_monitor();
          GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
          const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
          static_cast<InputSourceController*>(data)->anchor_pointer(
              static_cast<int32_t>(event->motion.x_root * scale) - primary.x,
              static_cast<int32_t>(event->motion.y_root * scale) - primary.y);
        }
        gtk_main_do_event(event);
      },
      &input, nullptr);
}

int run(int argc, char** argv) {
  const int64_t started_us = g_get_monotonic_time();
  const int64_t started_wall_us = g_get_real_time();
  // The platform layer is X11 (XInput2, XFixes, window hints): GTK must use
  // its X11 back end too, through XWayland under a Wayland session.
  gdk_set_allowed_backends("x11");
  const StartOptions start = parse_options(argc, argv);
  const bool replacing = start.replace_running;
  gtk_init(&argc, &argv);
  g_set_application_name("Nimbi");

  const std::filesystem::path data_dir = default_data_dir();
  InstanceClaim claim = InstanceClaim::claim(data_dir, kAppId, replacing);
  if (claim.outcome == InstanceClaim::Outcome::kHandedOver) return EXIT_SUCCESS;
  if (claim.outcome == InstanceClaim::Outcome::kFailed) {
    // Started from the menu there is no terminal: the dialog is what the user sees.
    std::fprintf(stderr, "kittora: %s (%s)\n", claim.error.c_str(), claim.detail.c_str());
    std::fflush(stderr);
    show_start_failure_gtk(claim.error, claim.detail);
    return EXIT_FAILURE;
  }
  // What the last update left behind goes first; only the one running copy
  // does this, so a second start never removes a download in progress.
  {
    LinuxUpdatePlatform platform;
    cleanup_old_exe_on_startup(platform);
  }
  GtkShellOptions options;
  options.web_data_dir = data_dir / "webview";
  options.web_cache_dir = cache_dir() / "webview";
  options.started_us = started_us;
  options.started_wall_us = started_wall_us;
  // Decided before the views exist; an override settles it without asking the driver.
  const std::optional<std::string> renderer =
      start.render_quality == RenderQuality::kAuto ? query_gl_renderer() : std::nullopt;
  options.pet_gl_compositing =
      gl_compositing_allowed(start.render_quality, renderer, ViewBackground::kTransparent);
  options.dashboard_gl_compositing =
      gl_compositing_allowed(start.render_quality, renderer, ViewBackground::kOpaque);
  const RenderQuality told = resolve_render_quality(start.render_quality, renderer);
  options.render_quality = render_quality_name(told);
  // The web processes started by the shell inherit them.
  for (const WebProcessSetting& setting : web_process_settings(told, [](std::string_view name) {
         return g_getenv(std::string(name).c_str());
       })) {
    g_setenv(std::string(setting.name).c_str(), std::string(setting.value).c_str(), TRUE);
  }
  // Test hook for the end-to-end test; see page_probe.h.
  if (const char* probe = g_getenv("KITTORA_TEST_PROBE_FILE");
      page_probe::compiled_in() && probe && *probe) {
    options.probe_file = probe;
  }

  // Both windows exist before the set-up runs; no page is loaded (and so no
  // command served) until it has returned.
  std::unique_ptr<GtkShell> gtk_shell = GtkShell::create(options);
  ShellCore& shell = gtk_shell->core();

  auto created = App::create(data_dir, shell, std::make_shared<SystemClock>());
  if (!created) {
    std::fprintf(stderr, "failed to open sqlite db: %s\n", created.error().c_str());
    std::fflush(stderr);
    // Started from the menu there is no terminal to read: the user is told
    // why nothing comes up. The message names the data file.
    run_error_dialog_gtk(kStartFailedTitle, created.error(), report_dialog(options.probe_file));
    return EXIT_FAILURE;
  }
  std::unique_ptr<App> app = std::move(created).value();
  app->apply_startup_window_settings();
  app->start_input_monitor();

  // The hook thread: XInput2 on its own connection, or on a Wayland session
  // the input devices once the user has allowed reading them.
  const SessionType session = session_type(g_getenv("XDG_SESSION_TYPE"), g_getenv("WAYLAND_DISPLAY"));
  InputSourceOptions input;
  input.session = session;
  input.sources = linux_input_sources([] {
    const GdkRectangle g = primary_monitor();
    return std::pair<int, int>(g.width, g.height);
  }, session != SessionType::kWayland);
  input.layout_file = std::filesystem::path(g_get_user_config_dir()) / kAppId / "keyboard-layout";
  input.post = [host = gtk_shell.get()](std::function<void()> task) { host->post_to_main(std::move(task)); };
  InputSourceController input_sources(std::move(input));
  if (Status hook = input_sources.start(); !hook) {
    fail_start("failed to start the input monitor: " + hook.error());
  }
  if (session == SessionType::kWayland) anchor_pointer_on_motion(input_sources);
  CommandTable platform_commands;
  register_input_access_commands(platform_commands, input_sources);
  // Copy-back goes through GTK's clipboard; the monitor thread reads the
  // clipboard on its own X connection and skips our own writes.
  static GtkClipboardWriter clipboard_writer;
  mark_gtk_clipboard_as_own();
  app->register_clipboard_commands(clipboard_writer);
  if (const std::string pictures = connect_app_to_shell(*app, shell); !pictures.empty()) {
    g_warning("clipboard pictures unavailable: %s", pictures.c_str());
  }
  if (Status monitor = start_x11_clipboard_monitor(app->state().background_db, shell,
                                                   app->state().clipboard_control);
      !monitor) {
    fail_start("failed to start the clipboard monitor: " + monitor.error());
  }

  AppRuntime runtime(
      *app, [instance = claim.primary.get()] { instance->stop_answering(); }, [] { gtk_main_quit(); });
  app->register_update_command(
      make_updater(shell),
      [host = gtk_shell.get()](std::function<void()> task) { host->post_to_main(std::move(task)); },
      [&runtime] { runtime.request_exit(); });
  claim.primary->on_activate([&shell] { shell.show_dashboard(); });
  auto tray = Tray::create(tray_actions(*app, shell, runtime), prepare_icon());
  if (!tray) fail_start(tray.error());

  // Logout, shutdown and Ctrl+C take the tray's quit path, so the counts of
  // the last two seconds reach the database.
  g_unix_signal_add(SIGTERM, on_exit_signal, &runtime);
  g_unix_signal_add(SIGINT, on_exit_signal, &runtime);
  // Test hook: a shorter wait before a hidden control centre gives its memory back.
  if (const char* after = g_getenv("KITTORA_TEST_UNLOAD_AFTER_MS"); page_probe::compiled_in() && after && *after) {
    shell.set_unload_after(std::chrono::milliseconds(g_ascii_strtoll(after, nullptr, 10)));
  }
  gtk_shell->start({&app->commands(), &platform_commands});
  gtk_main();

  // Closing the views lets WebKit's helper processes write out local storage
  // before they end; give them a moment, then leave. The background threads
  // are detached and never stopped, so the process ends without running
  // static destructors under their feet.
  gtk_shell->shut_down();
  const int64_t deadline = g_get_monotonic_time() + 300 * 1000;
  while (g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10 * 1000);
  }
  std::fflush(nullptr);
  _exit(EXIT_SUCCESS);
}

}  // namespace
}  // namespace kittora

int main(int argc, char** argv) { return kittora::run(argc, argv); }
