// Benchmarks of the input path, the counter flush and the dashboard snapshot.
//   build/kittora_bench --benchmark_filter='KeyDown|Floor|Flush|Snapshot|StatsRange'
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "core/credential_cipher.h"
#include "db/calendar.h"
#include "db/database.h"
#include "db/stats_range.h"
#include "input_hook/input_monitor.h"

namespace kittora {
namespace {

// Receives the serialised payloads like the shell would, without delivering them.
class CountingSink final : public EventSink {
 public:
  void emit(std::string_view, std::string payload) override {
    bytes += payload.size();
    benchmark::DoNotOptimize(payload.data());
  }
  size_t bytes = 0;
};

std::filesystem::path temp_dir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / (std::string("kittora-bench-") + name + "-" +
                                                       std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::shared_ptr<const CredentialCipher> cipher() {
  CredentialCipher::Key key{};
  return std::make_shared<CredentialCipher>(key);
}

// state.range(0): 1 with per-program counting on and a program in front.
void BM_HandleKeyDown(benchmark::State& state) {
  auto dir = temp_dir("keys");
  auto clock = std::make_shared<SystemClock>();
  auto db = Database::open(dir / "k.db", clock, cipher()).value();
  auto counters = std::make_shared<SharedCounters>();
  counters->counters = RuntimeCounters::from_today(*db, *clock);
  CountingSink sink;
  InputMonitor monitor(clock, db, counters, sink);
  if (state.range(0) == 1) {
    monitor.set_program_policy(ProgramPolicy::from(true, default_app_stats_excluded()));
    monitor.focus_changed("org.gnome.TextEditor");
  }
  uint32_t i = 0;
  for (auto _ : state) {
    monitor.key_down(0x41 + (i++ % 26));
    // Keep the pending maps at a realistic two-second size.
    if ((i & 1023) == 0) {
      std::lock_guard<std::mutex> g(counters->mu);
      counters->counters.pending = PendingDelta{};
    }
  }
  state.counters["payload_bytes_per_key"] = static_cast<double>(sink.bytes) / static_cast<double>(i);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HandleKeyDown)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor: only lock, push a time and bump a hash map.
void BM_KeyDownFloor(benchmark::State& state) {
  std::mutex mu;
  std::deque<std::chrono::steady_clock::time_point> times;
  std::unordered_map<std::string, uint64_t> keys;
  uint32_t i = 0;
  static const std::string codes[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  for (auto _ : state) {
    std::lock_guard<std::mutex> g(mu);
    times.push_back(std::chrono::steady_clock::now());
    if (times.size() > 4096) times.pop_front();
    ++keys[codes[i++ & 7]];
  }
  benchmark::DoNotOptimize(keys);
}
BENCHMARK(BM_KeyDownFloor)->Repetitions(5)->ReportAggregatesOnly(true);

// A typical two-second batch: 40 keys over 20 key codes in one hour.
void BM_FlushDelta(benchmark::State& state) {
  auto dir = temp_dir("flush");
  auto clock = std::make_shared<SystemClock>();
  auto db = Database::open(dir / "k.db", clock, cipher()).value();
  PendingDelta d;
  d.key_count = 40;
  d.active_seconds = 2;
  d.mouse_distance_px = 812.5;
  d.left_clicks = 1;
  d.hourly[10] = HourDelta{40, 1, 0};
  for (int k = 0; k < 20; ++k) d.keys["K" + std::to_string(k)] = KeyDelta{"L" + std::to_string(k), 2};
  for (auto _ : state) {
    if (!db->flush_delta("2026-12-14", d).ok()) state.SkipWithError("flush failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FlushDelta)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Five years of history: 1,826 days, 24 hourly rows, 60 key codes and 8
// programs per day.
std::shared_ptr<Database> five_years(const std::filesystem::path& dir, benchmark::State& state) {
  auto clock = std::make_shared<SystemClock>();
  auto db = Database::open(dir / "k.db", clock, cipher()).value();
  auto today = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  for (int back = 0; back < 1826; ++back) {
    auto ymd = std::chrono::year_month_day{std::chrono::sys_days{today} - std::chrono::days{back}};
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    PendingDelta d;
    d.key_count = 5000 + back % 300;
    d.left_clicks = 800;
    d.scroll_count = 300;
    d.mouse_distance_px = 90000;
    d.active_seconds = 14000;
    d.peak_kpm = 180;
    for (uint32_t h = 0; h < 24; ++h) d.hourly[h] = HourDelta{200, 30, 12};
    for (int k = 0; k < 60; ++k) d.keys["K" + std::to_string(k)] = KeyDelta{"L" + std::to_string(k), uint64_t(50 + k)};
    for (int p = 0; p < 8; ++p) d.programs["program-" + std::to_string(p)] = ProgramDelta{uint64_t(600 + p), 100};
    if (!db->flush_delta(date, d).ok()) state.SkipWithError("seeding failed");
  }
  return db;
}

void BM_SnapshotFiveYears(benchmark::State& state) {
  auto dir = temp_dir("snapshot");
  auto db = five_years(dir, state);
  for (auto _ : state) {
    auto s = db->get_dashboard_snapshot(0);
    if (!s.ok()) state.SkipWithError(s.error().c_str());
    benchmark::DoNotOptimize(s);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SnapshotFiveYears)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A range on the five-year history: state.range(0) days back from today
// (0: all time), bucketed as the page buckets it.
void BM_StatsRangeFiveYears(benchmark::State& state) {
  auto dir = temp_dir("range");
  auto db = five_years(dir, state);
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  auto day = [](std::chrono::sys_days d) { return CivilDate{std::chrono::year_month_day{d}}.format(); };
  const int64_t back = state.range(0);
  const std::string from = back == 0 ? std::string() : day(today - std::chrono::days{back - 1});
  const RangeBucket bucket = back == 0 || back > 371 ? RangeBucket::kMonth : back > 62 ? RangeBucket::kWeek : RangeBucket::kDay;
  for (auto _ : state) {
    auto r = query_stats_range(*db, from, day(today), bucket);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StatsRangeFiveYears)->Arg(7)->Arg(31)->Arg(366)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kittora

BENCHMARK_MAIN();
