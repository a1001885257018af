#include "app/app.h"

#include <algorithm>
#include <cstdio>

#include "ai_chat/ai_stream.h"
#include "autostart/autostart.h"
#include "clipboard_watch/monitor_control.h"
#include "commands/clipboard_commands.h"
#include "commands/relay.h"
#include "commands/stats_backup_command.h"
#include "core/key_store.h"
#include "core/platform_name.h"
#include "core/sound_output.h"
#include "core/utf8.h"
#include "db/database.h"
#include "db/stats_range.h"
#include "extensions/update_check.h"
#include "input_hook/counters.h"
#include "input_hook/handlers.h"
#include "input_hook/input_monitor.h"
#include "models/settings.h"
#include "models/snapshot.h"
#include "updater/installer.h"
#include "updater/update_command.h"

namespace kittora {

namespace {
Json null_result() { return Json(nullptr); }

// Today's row as counted rather than as stored: the two are the same once
// every count is written, and the counted one is ahead while counts are held
// back (the store refused them, or a write is stuck behind a lock), so the
// control centre does not show today going backwards between ticks. The live
// totals hold every count (the higher one wins should the start-up read of
// today's row have failed); the clicks by button are the stored ones plus
// those held here.
void show_today_as_counted(DailyStats& today, const RuntimeCounters& c) {
  if (c.date != today.date) return;
  today.key_count = std::max(today.key_count, c.today_keys);
  today.scroll_count = std::max(today.scroll_count, c.today_scrolls);
  today.mouse_distance_px = std::max(today.mouse_distance_px, c.today_distance_px);
  today.active_seconds = std::max(today.active_seconds, c.today_active_seconds);
  today.peak_kpm = std::max(today.peak_kpm, c.peak_kpm);
  today.left_clicks += c.pending.left_clicks;
  today.right_clicks += c.pending.right_clicks;
  today.middle_clicks += c.pending.middle_clicks;
}
}  // namespace

App::App(AppState state, Shell& shell, std::shared_ptr<const Clock> clock)
    : state_(std::move(state)), shell_(shell), clock_(std::move(clock)) {}

App::~App() = default;

void App::register_page_commands(CommandTable& table, const std::string& page) {
  Shell& shell = shell_;
  add_ai_stream_commands(table, *ai_streams_, page,
                         [&shell, page](std::string_view event, std::string payload) {
                           shell.emit_to(page, event, std::move(payload));
                         });
}

void App::page_loaded(const std::string& page) { ai_streams_->end_streams_of(page); }

bool App::page_busy(const std::string& page) const {
  const std::shared_ptr<SelfUpdater>& updater = *updater_;
  return ai_streams_->has_streams_of(page) || (updater && updater->running());
}

namespace {
// Turning per-program counts off stops them at once: nothing more is added
// for any program from the next key on.
void apply_program_policy(SharedCounters& shared, const AppSettings& s) {
  std::lock_guard<std::mutex> guard(shared.mu);
  if (shared.poisoned) return;
  shared.counters.set_program_policy(ProgramPolicy::from(s.app_stats_enabled, s.app_stats_excluded));
}
}  // namespace

Result<std::unique_ptr<App>> App::create(std::filesystem::path data_dir, Shell& shell,
                                         std::shared_ptr<const Clock> clock) {
  std::shared_ptr<const CredentialCipher> cipher;
  if (auto keys = load_or_create_credential_key()) {
    cipher = std::make_shared<CredentialCipher>(keys.value().key, keys.value().older);
  } else {
    // Counting and everything else run as usual; only saving a new credential
    // fails (it is never stored in the clear), and stored ones stay as they are.
    std::fprintf(stderr, "credential key unavailable, credentials cannot be saved this run: %s\n",
                 keys.error().c_str());
  }
  auto db = Database::open(data_dir / "kittora.db", clock, cipher);
  if (!db) return Error{db.error()};
  auto main_loop_db = db.value()->open_another(kMainLoopLockWait);
  if (!main_loop_db) return Error{main_loop_db.error()};

  AppState state;
  state.data_dir = std::move(data_dir);
  state.background_db = std::move(db).value();
  state.db = std::move(main_loop_db).value();
  state.counters = std::make_shared<SharedCounters>();
  state.counters->counters = RuntimeCounters::from_today(*state.background_db, *clock);
  state.clipboard_control = nullptr;  // created by the clipboard monitor's start-up

  std::unique_ptr<App> app(new App(std::move(state), shell, std::move(clock)));
  auto settings = app->state_.background_db->get_settings();
  // Unreadable settings: defaults for this run; the stored row stays as it is.
  app->startup_settings_ = std::make_unique<AppSettings>(settings ? settings.value() : AppSettings{});
  apply_program_policy(*app->state_.counters, *app->startup_settings_);
  app->register_commands();
  return app;
}

void App::apply_startup_window_settings() {
  shell_.apply_pet_window_settings(*startup_settings_);
  shell_.place_pet_bottom_right();
}

void App::start_input_monitor() {
  kittora::start_input_monitor(
      std::make_shared<InputMonitor>(clock_, state_.background_db, state_.counters, shell_));
}

void App::register_clipboard_commands(ClipboardWriter& writer) {
  kittora::register_clipboard_commands(commands_, state_, shell_, writer);
  apply_clipboard_settings(*state_.clipboard_control, *startup_settings_);
  state_.clipboard_control->paused.store(startup_clipboard_paused(*startup_settings_));
}

void App::register_update_command(std::shared_ptr<SelfUpdater> updater,
                                  std::function<void(std::function<void()>)> post, std::function<void()> exit) {
  *updater_ = updater;
  kittora::register_update_command(commands_, std::move(updater),
                                   {std::move(post), [this] { orderly_exit(); }, std::move(exit)});
}

void App::refuse_self_update(std::string reason) {
  kittora::register_unavailable_update_command(commands_, std::move(reason));
}

void App::register_extension_commands(FileReadGate may_read) {
  kittora::register_extension_commands(commands_, state_.data_dir, shell_, std::move(may_read));
}

void App::orderly_exit() {
  const std::optional<Status> written = flush_counters(*state_.counters, *state_.background_db);
  if (written && !*written) {
    std::fprintf(stderr, "退出前未能保存最后的统计数据：%s\n", written->error().c_str());
  }
}

namespace {
// Loads, flips one pet-window flag, saves (failure ignored), applies, emits.
void tray_toggle(App& app, bool AppSettings::*field) {
  auto loaded = app.state().db->get_settings();
  if (!loaded) return;
  AppSettings s = std::move(loaded).value();
  s.*field = !(s.*field);
  (void)app.state().db->save_settings(s);
  app.shell().apply_pet_window_settings(s);
  app.shell().emit("settings-updated", settings_to_json(s).dump());
}
}  // namespace

void App::tray_toggle_pet() { tray_toggle(*this, &AppSettings::pet_visible); }
void App::tray_toggle_click_through() { tray_toggle(*this, &AppSettings::pet_click_through); }

void App::register_commands() {
  Database& db = *state_.db;
  SharedCounters& counters = *state_.counters;
  Shell& shell = shell_;
  const Clock& clock = *clock_;

  commands_.add("get_settings", {}, [&db](const Json&) -> Result<Json> {
    auto s = db.get_settings();
    if (!s) return Error{s.error()};
    return settings_to_json(s.value());
  });

  commands_.add("update_settings", {{"settings", ArgType::kSettings}},
                [&db, &shell, &counters, state = &state_](const Json& args) -> Result<Json> {
                  AppSettings s = settings_from_json(args["settings"]).value();
                  if (Status fits = check_settings_sizes(s); !fits) return Error{fits.error()};
                  if (Status usable = check_clipboard_settings(s); !usable) return Error{usable.error()};
                  if (Status saved = db.save_settings(s); !saved) return Error{saved.error()};
                  apply_program_policy(counters, s);
                  shell.apply_pet_window_settings(s);
                  if (state->clipboard_control) apply_clipboard_settings(*state->clipboard_control, s);
                  const Status auto_start = set_auto_start(s.auto_start);
                  Json record = settings_to_json(s);
                  shell.emit("settings-updated", record.dump());
                  // The record is saved either way; the page is told the entry is not
                  // what the switch says, instead of the app silently not starting.
                  if (!auto_start) return Error{auto_start.error()};
                  return record;
                });

  commands_.add("toggle_pet_window", {}, [&db, &shell](const Json&) -> Result<Json> {
    auto loaded = db.get_settings();
    if (!loaded) return Error{loaded.error()};
    AppSettings s = std::move(loaded).value();
    s.pet_visible = !s.pet_visible;
    if (Status saved = db.save_settings(s); !saved) return Error{saved.error()};
    shell.apply_pet_window_settings(s);
    shell.emit("settings-updated", settings_to_json(s).dump());
    return Json(s.pet_visible);
  });

  commands_.add("get_stats_range",
                {{"from", ArgType::kString}, {"to", ArgType::kString}, {"bucket", ArgType::kString}},
                [&db](const Json& args) -> Result<Json> {
                  auto bucket = parse_range_bucket(args["bucket"].get<std::string>());
                  if (!bucket) return Error{"图表的分组只能按日、按周或按月"};
                  auto range = query_stats_range(db, args["from"].get<std::string>(),
                                                 args["to"].get<std::string>(), *bucket);
                  if (!range) return Error{range.error()};
                  Json answer = to_json(range.value());
                  // Where the platform cannot say which program is in front
                  // (Wayland), the page says so instead of a ranking.
                  answer["programsAvailable"] = focus_source_running();
                  return answer;
                });

  commands_.add("open_dashboard", {}, [&shell](const Json&) -> Result<Json> {
    shell.show_dashboard();
    return null_result();
  });
  commands_.add("reset_pet_position", {}, [&shell](const Json&) -> Result<Json> {
    shell.place_pet_bottom_right();
    return null_result();
  });
  commands_.add("resize_pet_window", {{"width", ArgType::kNumber}, {"height", ArgType::kNumber}},
                [&shell](const Json& args) -> Result<Json> {
                  shell.resize_pet_window(args["width"].get<double>(), args["height"].get<double>());
                  return null_result();
                });

  register_relay_commands(commands_, shell, clock);

  // The stored key goes only to the host of the stored base address.
  ai_streams_ = std::make_unique<AiStreams>([&db](const std::string& url) -> std::string {
    auto s = db.get_settings();
    if (!s) return {};
    const std::string key(trim_unicode(s.value().ai_api_key));
    return !key.empty() && same_origin(url, std::string(trim_unicode(s.value().ai_base_url))) ? key : std::string();
  });
  add_ai_stream_commands(commands_, *ai_streams_, "",
                         [&shell](std::string_view event, std::string payload) {
                           shell.emit(event, std::move(payload));
                         });

  commands_.add("get_dashboard_snapshot", {}, [&db, &counters, &clock](const Json&) -> Result<Json> {
    uint32_t kpm = 0;
    {
      // Everything counted so far is written before the snapshot reads it,
      // unless the store cannot take it now: a writer holding the counts for
      // longer than the main loop may wait is stuck behind a lock, and this
      // write gives up as soon. The snapshot then reads what is stored, with
      // today's row as counted; the counts held back are written by the next
      // flush that succeeds.
      std::unique_lock<FlushLock> flushing(counters.flush_mu, kMainLoopLockWait);
      std::vector<DatedDelta> taken;
      {
        std::lock_guard<std::mutex> guard(counters.mu);
        if (counters.poisoned) return Error{kPoisonedLock};
        RuntimeCounters& c = counters.counters;
        kpm = c.current_kpm(clock);
        if (flushing.owns_lock()) taken = c.take_unwritten(true);
      }
      if (flushing.owns_lock()) (void)write_batches(counters, db, std::move(taken));
    }
    auto snapshot = db.get_dashboard_snapshot(kpm);
    if (!snapshot) return Error{snapshot.error()};
    {
      std::lock_guard<std::mutex> guard(counters.mu);
      if (counters.poisoned) return Error{kPoisonedLock};
      show_today_as_counted(snapshot.value().today, counters.counters);
    }
    return to_json(snapshot.value());
  });

  commands_.add("reset_today_stats", {}, [&db, &counters, &clock, &shell](const Json&) -> Result<Json> {
    // No batch taken before the reset may land in the row after it. A writer
    // holding the counts longer than the main loop may wait is stuck behind
    // a lock, which the reset would meet too.
    std::unique_lock<FlushLock> flushing(counters.flush_mu, kMainLoopLockWait);
    if (!flushing.owns_lock()) return Error{kDatabaseBusy};
    ClearedToday cleared;
    {
      std::lock_guard<std::mutex> guard(counters.mu);
      if (counters.poisoned) return Error{kPoisonedLock};
      cleared = counters.counters.reset_today(clock);
    }
    const Status reset = db.reset_today_stats();
    {
      std::lock_guard<std::mutex> guard(counters.mu);
      if (counters.poisoned) return Error{kPoisonedLock};
      if (!reset) {
        // The stored row stays: so do the figures, with what was counted meanwhile.
        counters.counters.undo_reset(std::move(cleared));
        return Error{reset.error()};
      }
      // The store took a write; what failed before was today's and is gone.
      if (counters.counters.closed_days.empty()) counters.write_error.clear();
    }
    shell.emit("stats-reset", "true");
    return null_result();
  });

  commands_.add("export_data_json", {}, [&db, &counters](const Json&) -> Result<Json> {
    // The backup holds everything counted up to now; with failed counters,
    // what is stored. A writer stuck behind a lock is not waited for.
    (void)flush_counters(counters, db, kMainLoopLockWait);
    auto text = db.export_all_json();
    if (!text) return Error{text.error()};
    return Json(text.value());
  });

  register_stats_backup_command(commands_, db, counters, clock);

  // "windows" or "linux": the page's release file and wording follow it.
  commands_.add("get_platform", {}, [](const Json&) -> Result<Json> { return Json(platform_name()); });

  // Whether sound can be heard at all: the pages say so instead of "playing".
  commands_.add("get_sound_output", {}, [](const Json&) -> Result<Json> {
    return Json(sound_output_available());
  });

  commands_.add("get_platform_notice", {}, [notice = platform_notice_](const Json&) -> Result<Json> {
    return notice->empty() ? Json(nullptr) : Json(*notice);
  });

  commands_.add("check_for_updates", {}, [&db, updater = updater_](const Json&) -> Result<Json> {
    auto s = db.get_settings();
    if (!s) return Error{s.error()};
    const bool packaged = *updater && (*updater)->package_managed();
    return update_check_result(std::string(trim_unicode(s.value().update_feed_url)), packaged);
  });
}

}  // namespace kittora
