// The clipboard panel's load on a full history: 200 rows of which 36 are
// 960×720 pictures of noisy pixels (PNG barely compresses them, so each data
// URL is about 2.8 MB).
//   build/kittora_bench --benchmark_filter=ClipboardState
// "List" is the store's listing alone; "Answer" adds what the main loop then
// does before the page has it: the JSON record and its text. "ServePicture"
// is one picture for its address (off the main loop).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "clipboard_watch/capture.h"
#include "clipboard_watch/classify_text.h"
#include "clipboard_watch/image.h"
#include "commands/clipboard_images.h"
#include "core/clock.h"
#include "db/clipboard_store.h"
#include "db/database.h"
#include "db/picture_reader.h"
#include "models/clipboard.h"

namespace kittora {
namespace {

RgbaImage noise(uint32_t width, uint32_t height, uint32_t seed) {
  RgbaImage img;
  img.width = width;
  img.height = height;
  img.rgba.resize(size_t{width} * height * 4);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    const uint32_t r = rng();
    img.rgba[i] = static_cast<uint8_t>(r);
    img.rgba[i + 1] = static_cast<uint8_t>(r >> 8);
    img.rgba[i + 2] = static_cast<uint8_t>(r >> 16);
    img.rgba[i + 3] = 255;
  }
  return img;
}

// A database file holding the full history, built once per run.
class FullHistory {
 public:
  static FullHistory& get() {
    static FullHistory history;
    return history;
  }
  Database& db() { return *db_; }
  std::filesystem::path file() const { return dir_ / "k.db"; }
  uint64_t bytes() const { return bytes_; }

 private:
  FullHistory() {
    dir_ = std::filesystem::temp_directory_path() /
           ("kittora-bench-clipstate-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    db_ = Database::open(dir_ / "k.db", std::make_shared<SystemClock>(), nullptr).value();
    for (int i = 0; i < 164; ++i) {
      const std::string text = "history line " + std::to_string(i) + " — 剪贴板里的一段文字";
      (void)upsert_clipboard_item(*db_, fnv1a_hex(text), "text", text, std::nullopt, text.size());
    }
    for (uint32_t i = 0; i < 36; ++i) {
      const std::string png = encode_png(noise(960, 720, i + 1)).value();
      bytes_ += png.size();
      (void)upsert_clipboard_item(*db_, fnv1a_hex(png), "image", "截图图片 · 960 × 720",
                                  png_data_url(png), 960 * 720);
    }
  }
  ~FullHistory() {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::shared_ptr<Database> db_;
  uint64_t bytes_ = 0;
};

void BM_ClipboardStateList(benchmark::State& state) {
  FullHistory& history = FullHistory::get();
  for (auto _ : state) {
    Result<ClipboardStatePayload> s = get_clipboard_state(history.db(), false);
    if (!s.ok() || s.value().items.size() != 200) {
      state.SkipWithError("the history is not full");
      return;
    }
    benchmark::DoNotOptimize(s.value().items.data());
  }
  state.counters["png_bytes"] = static_cast<double>(history.bytes());
}
BENCHMARK(BM_ClipboardStateList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClipboardStateAnswer(benchmark::State& state) {
  FullHistory& history = FullHistory::get();
  size_t size = 0;
  for (auto _ : state) {
    Result<ClipboardStatePayload> s = get_clipboard_state(history.db(), false);
    if (!s.ok()) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    const std::string text = Json(s.value()).dump(-1, ' ', false, Json::error_handler_t::replace);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ClipboardStateAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

// One picture by its address, as the shell's worker thread makes it.
void BM_ClipboardServePicture(benchmark::State& state) {
  FullHistory& history = FullHistory::get();
  const Result<ClipboardStatePayload> s = get_clipboard_state(history.db(), false);
  int64_t id = 0;
  for (const ClipboardItem& item : s.value().items) {
    if (item.has_image) id = item.id;
  }
  const std::string path = clipboard_image_path(id);
  std::unique_ptr<ClipboardPictureReader> pictures =
      ClipboardPictureReader::open(history.file()).value();
  for (auto _ : state) {
    app_uri::Resource r = serve_clipboard_image(*pictures, path);
    if (r.status != 200) {
      state.SkipWithError("no picture served");
      return;
    }
    benchmark::DoNotOptimize(r.body.data());
  }
}
BENCHMARK(BM_ClipboardServePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kittora
