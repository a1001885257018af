#pragma once
// Test doubles for the clipboard module: a scripted clipboard, a writer that
// remembers what it was given, an event sink that records, and a throw-away
// database on a settable clock.

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "clipboard_watch/clipboard_source.h"
#include "clipboard_watch/clipboard_writer.h"
#include "core/clock.h"
#include "core/shell.h"
#include "db/database.h"

namespace kittora::fake {

// A clipboard whose changes the test makes: each set_*() is one change.
class FakeClipboardSource : public ClipboardSource {
 public:
  void set(ClipboardData data, Ownership owner = Ownership::kForeign) {
    ++seq_;
    owner_ = owner;
    content_ = std::move(data);
    front_ = {};
  }
  void set_text(std::string text, Ownership owner = Ownership::kForeign) {
    set({ClipboardData::Kind::kText, std::move(text)}, owner);
  }
  // A copy made while `program` was in front.
  void set_text_from(FrontProgram program, std::string text) {
    set_text(std::move(text));
    front_ = std::move(program);
  }
  void clear() {
    ++seq_;
    owner_ = Ownership::kForeign;
    content_.reset();
    front_ = {};
  }

  uint32_t sequence_number() override { return seq_; }
  Ownership last_change_owner() override { return owner_; }
  FrontProgram front_program() override { return front_; }
  std::optional<ClipboardData> read() override {
    ++reads;
    return content_;
  }
  void wait(std::chrono::milliseconds) override {}

  int reads = 0;

 private:
  uint32_t seq_ = 7;
  Ownership owner_ = Ownership::kForeign;
  std::optional<ClipboardData> content_;
  FrontProgram front_;
};

class RecordingEvents : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  size_t count(std::string_view name) const {
    size_t n = 0;
    for (const auto& e : events()) n += e.first == name;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

class RecordingWriter : public ClipboardWriter {
 public:
  Status write_text(const std::string& utf8) override {
    if (!fail_with.empty()) return Error{fail_with};
    texts.push_back(utf8);
    return {};
  }
  Status write_image(const RgbaImage& image, const std::string& png) override {
    if (!fail_with.empty()) return Error{fail_with};
    images.push_back(image);
    pngs.push_back(png);
    return {};
  }
  std::string fail_with;
  std::vector<std::string> texts;
  std::vector<RgbaImage> images;
  std::vector<std::string> pngs;
};

// A fresh database file in a temporary folder, removed with the object.
struct TempDatabase {
  TempDatabase() : clock(std::make_shared<FakeClock>()) {
    std::random_device random;
    do {
      dir = std::filesystem::temp_directory_path() / ("kittora-clip-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir));
    auto opened = Database::open(dir / "kittora.db", clock, nullptr);
    if (opened.ok()) db = std::move(opened).value();
  }
  ~TempDatabase() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Breaks the store's lock the way it breaks in use: a holder fails inside it.
  void poison() {
    (void)db->with_lock([](sqlite3*) -> Status { throw std::runtime_error("a holder failed"); });
  }
  std::shared_ptr<FakeClock> clock;
  std::filesystem::path dir;
  std::shared_ptr<Database> db;
};

}  // namespace kittora::fake
