// Benchmarks of the X11 input path and of clipboard capture.
//   DISPLAY=:N build/kittora_bench --benchmark_filter='Xi2|Clipboard'
// The X benchmarks need a display (a private Xvfb) and are skipped without one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "clipboard_watch/capture.h"
#include "clipboard_watch/dib.h"
#include "clipboard_watch/monitor.h"
#include "core/utf8.h"
#include "db/clipboard_store.h"
#include "db/database.h"
#include "input_hook/input_monitor.h"
#include "platform/linux/x11/clipboard_owner_x11.h"
#include "platform/linux/x11/clipboard_x11.h"
#include "platform/linux/x11/input_xi2.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace kittora {
namespace {

using Mono = std::chrono::steady_clock;

class DiscardingSink final : public EventSink {
 public:
  void emit(std::string_view, std::string payload) override {
    benchmark::DoNotOptimize(payload.data());
  }
};

bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

struct TempStore {
  TempStore() {
    dir =
        std::filesystem::temp_directory_path() / ("kittora-bench-clip-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    db = Database::open(dir / "k.db", clock, nullptr).value();
  }
  ~TempStore() {
    db.reset();
    std::filesystem::remove_all(dir);
  }
  std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
  std::filesystem::path dir;
  std::shared_ptr<Database> db;
};

// Forwards to the real input bookkeeping and stamps when it is done.
class TimedSink final : public InputEventSink {
 public:
  explicit TimedSink(InputMonitor& monitor) : monitor_(monitor) {}
  void key_down(uint32_t vk) override { monitor_.key_down(vk), done(); }
  void key_up(uint32_t vk) override { monitor_.key_up(vk), done(); }
  void mouse_move(int32_t x, int32_t y) override { monitor_.mouse_move(x, y), done(); }
  void mouse_action(std::string_view a, int32_t d) override { monitor_.mouse_action(a, d), done(); }
  void mouse_up(std::string_view b) override { monitor_.mouse_up(b), done(); }
  void screen_size(int32_t, int32_t) override {}

  // Spins until the handler count passes `seen`; returns the new count.
  uint64_t wait_past(uint64_t seen) const {
    const auto deadline = Mono::now() + std::chrono::seconds(2);
    uint64_t n;
    while ((n = handled_.load(std::memory_order_acquire)) <= seen && Mono::now() < deadline) {
    }
    return n;
  }
  uint64_t handled() const { return handled_.load(std::memory_order_acquire); }

 private:
  void done() { handled_.fetch_add(1, std::memory_order_release); }
  InputMonitor& monitor_;
  std::atomic<uint64_t> handled_{0};
};

double median_us(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// One injected X event (XTest, from another connection) to the end of its
// handler on the hook thread, with the real counters behind it.
void xi2_event_to_handler(benchmark::State& state, bool motion) {
  if (!have_display()) {
    state.SkipWithError("no X display");
    return;
  }
  TempStore store;
  auto counters = std::make_shared<SharedCounters>();
  DiscardingSink events;
  InputMonitor monitor(store.clock, store.db, counters, events);
  TimedSink sink(monitor);
  auto listener = Xi2InputListener::create(sink);
  if (!listener.ok()) {
    state.SkipWithError(listener.error().c_str());
    return;
  }
  std::thread hook([&] { listener.value()->run(); });
  Display* inject = XOpenDisplay(nullptr);
  const KeyCode kc = XKeysymToKeycode(inject, XK_j);
  std::vector<double> samples;
  uint64_t seen = sink.handled();
  int step = 0;
  for (auto _ : state) {
    const auto t0 = Mono::now();
    if (motion) {
      XTestFakeMotionEvent(inject, -1, 100 + (step % 200), 100, CurrentTime);
    } else {
      XTestFakeKeyEvent(inject, kc, step % 2 == 0, CurrentTime);
    }
    XFlush(inject);
    seen = sink.wait_past(seen);
    const std::chrono::duration<double> took = Mono::now() - t0;
    state.SetIterationTime(took.count());
    samples.push_back(took.count() * 1e6);
    ++step;
  }
  if (!motion && step % 2 == 1) XTestFakeKeyEvent(inject, kc, False, CurrentTime);
  XCloseDisplay(inject);
  listener.value()->stop();
  hook.join();
  state.counters["median_us"] = median_us(samples);
}

void BM_Xi2KeyEventToHandler(benchmark::State& state) { xi2_event_to_handler(state, false); }
BENCHMARK(BM_Xi2KeyEventToHandler)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

void BM_Xi2MotionEventToHandler(benchmark::State& state) { xi2_event_to_handler(state, true); }
BENCHMARK(BM_Xi2MotionEventToHandler)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// A screenshot-like picture: flat areas, gradients and some fine detail.
RgbaImage screenshot(uint32_t w, uint32_t h) {
  RgbaImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.rgba.data() + (size_t{y} * w + x) * 4;
      const bool text = (y % 24) < 14 && (x % 9) < 6 && ((x * 7 + y * 13) % 5) < 3;
      p[0] = text ? 20 : static_cast<uint8_t>(230 - y * 40 / h);
      p[1] = text ? 20 : static_cast<uint8_t>(235 - x * 30 / w);
      p[2] = text ? 30 : 240;
      p[3] = 255;
    }
  }
  return img;
}

std::string text_50k() {
  std::string s;
  const std::string line = "const answer = compute(42); // 计算结果 ok\n";
  while (s.size() < 200'000) s += line;
  return std::string(utf8_prefix(s, 50'000).text);
}

// Clipboard bytes to the stored row, no X: decode, downscale, encode, hash,
// upsert.
void capture_to_row(benchmark::State& state, const ClipboardData& data) {
  TempStore store;
  for (auto _ : state) {
    state.PauseTiming();
    (void)clear_clipboard_items(*store.db, false);
    state.ResumeTiming();
    std::optional<CapturedItem> item = capture_clipboard_data(data);
    if (!item || !upsert_clipboard_item(*store.db, item->content_hash, item->category,
                                        item->content, item->image_data, item->char_count)
                      .ok()) {
      state.SkipWithError("capture failed");
      return;
    }
  }
}

void BM_CapturePng4000x3000(benchmark::State& state) {
  static const std::string png = encode_png(screenshot(4000, 3000)).value();
  state.counters["png_bytes"] = static_cast<double>(png.size());
  capture_to_row(state, {ClipboardData::Kind::kPng, png});
}
BENCHMARK(BM_CapturePng4000x3000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CaptureBmp4000x3000(benchmark::State& state) {
  static const std::string bmp = build_bmp_file(screenshot(4000, 3000));
  capture_to_row(state, {ClipboardData::Kind::kBmp, bmp});
}
BENCHMARK(BM_CaptureBmp4000x3000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CaptureText50k(benchmark::State& state) {
  capture_to_row(state, {ClipboardData::Kind::kText, text_50k()});
}
BENCHMARK(BM_CaptureText50k)->Unit(benchmark::kMillisecond);

// Another program offers `formats`; timed from the counted change to the
// stored row: TARGETS, the transfer (INCR when large), capture and upsert.
void clipboard_to_row(benchmark::State& state, const X11ClipboardOwner::Offer& formats) {
  if (!have_display()) {
    state.SkipWithError("no X display");
    return;
  }
  TempStore store;
  auto source = X11ClipboardSource::create();
  auto other = X11ClipboardOwner::create(nullptr, /*own=*/false);
  if (!source.ok() || !other.ok()) {
    state.SkipWithError("cannot open the X display");
    return;
  }
  ClipboardMonitorControl control;
  control.last_seq = source.value()->sequence_number();
  DiscardingSink events;
  for (auto _ : state) {
    state.PauseTiming();
    (void)clear_clipboard_items(*store.db, false);
    if (!other.value()->offer(formats, "offer failed").ok()) {
      state.SkipWithError("offer failed");
      return;
    }
    while (source.value()->sequence_number() == control.last_seq) {
      source.value()->wait(std::chrono::milliseconds(1));
    }
    state.ResumeTiming();
    if (poll_clipboard_once(*source.value(), control, *store.db, events) != PollOutcome::kStored) {
      state.SkipWithError("not stored");
      return;
    }
  }
}

void BM_ClipboardPng4000x3000ToRow(benchmark::State& state) {
  static const std::string png = encode_png(screenshot(4000, 3000)).value();
  clipboard_to_row(state, {{"image/png", png}});
}
BENCHMARK(BM_ClipboardPng4000x3000ToRow)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ClipboardBmp4000x3000ToRow(benchmark::State& state) {
  static const std::string bmp = build_bmp_file(screenshot(4000, 3000));
  clipboard_to_row(state, {{"image/bmp", bmp}});
}
BENCHMARK(BM_ClipboardBmp4000x3000ToRow)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ClipboardText50kToRow(benchmark::State& state) {
  const std::string text = text_50k();
  clipboard_to_row(state, {{"UTF8_STRING", text}});
}
BENCHMARK(BM_ClipboardText50kToRow)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace kittora
