// The clipboard monitor on the Windows clipboard: what other programs copy is
// recorded (pictures as a 960 px PNG), nothing while paused, and the
// program's own copy-back never.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "app/app.h"
#include "clipboard_watch/dib.h"
#include "clipboard_watch/fake/fakes.h"
#include "clipboard_watch/image.h"
#include "clipboard_watch/monitor.h"
#include "commands/clipboard_commands.h"
#include "commands/command_table.h"
#include "db/clipboard_store.h"
#include "platform/win32/clipboard_win32.h"

namespace kittora {
namespace {

using namespace std::chrono_literals;

RgbaImage gradient(uint32_t w, uint32_t h) {
  RgbaImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.rgba.data() + (size_t{y} * w + x) * 4;
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 99, p[3] = 255;
    }
  }
  return img;
}

// Another program's copy: plain Win32 calls in one format.
void foreign_copy(UINT format, const void* bytes, size_t size) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  ASSERT_NE(block, nullptr);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  ASSERT_NE(SetClipboardData(format, block), nullptr);
  CloseClipboard();
}
void foreign_text(const std::wstring& text) {
  foreign_copy(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// Another program's copy of `text` with one more registered format beside it,
// as password managers mark a secret.
void foreign_text_marked(const std::wstring& text, const wchar_t* format_name, std::string marker) {
  const UINT marker_format = RegisterClipboardFormatW(format_name);
  ASSERT_NE(marker_format, 0u);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  for (const auto& [format, bytes] : {std::pair<UINT, std::string>{CF_UNICODETEXT,
                                          std::string(reinterpret_cast<const char*>(text.c_str()),
                                                      (text.size() + 1) * sizeof(wchar_t))},
                                      std::pair<UINT, std::string>{marker_format, marker}}) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::max<size_t>(bytes.size(), 1));
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(format, block), nullptr);
  }
  CloseClipboard();
}

std::string dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

class Win32ClipboardMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.db);
    control.last_seq = source.sequence_number();
  }
  // Waits until the clipboard has changed, then polls once as the monitor.
  PollOutcome next_poll() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (source.sequence_number() == control.last_seq && std::chrono::steady_clock::now() < deadline) {
      source.wait(10ms);
    }
    return poll_clipboard_once(source, control, *t.db, events);
  }
  ClipboardStatePayload state() { return get_clipboard_state(*t.db, false).value(); }

  fake::TempDatabase t;
  fake::RecordingEvents events;
  ClipboardMonitorControl control;
  Win32ClipboardSource source;
};

TEST_F(Win32ClipboardMonitor, ALargeDibIsStoredAsA960PixelPngWithItsSourceSize) {
  const RgbaImage picture = gradient(4000, 3000);
  const std::string dib = build_dib(picture);
  foreign_copy(CF_DIB, dib.data(), dib.size());
  ASSERT_EQ(next_poll(), PollOutcome::kStored);

  const ClipboardStatePayload s = state();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].content, "截图图片 · 4000 × 3000");
  EXPECT_EQ(s.items[0].category, "image");
  // Listings carry only the picture's address; the stored PNG is read by id.
  const Result<std::optional<std::string>> data = get_clipboard_image_data(*t.db, s.items[0].id);
  ASSERT_TRUE(data.ok() && data.value().has_value());
  const DecodedPng stored = decode_png(decode_data_url(*data.value()).value(), false).value();
  EXPECT_EQ(stored.source, (Size{960, 720}));
  EXPECT_EQ(stored.image.rgba, resample_nearest(picture, {960, 720}).rgba);
}

TEST_F(Win32ClipboardMonitor, WhatIsCopiedWhilePausedIsLostAfterResuming) {
  control.paused = true;
  foreign_text(L"private");
  EXPECT_EQ(next_poll(), PollOutcome::kPaused);
  control.paused = false;
  EXPECT_EQ(poll_clipboard_once(source, control, *t.db, events), PollOutcome::kUnchanged);
  foreign_text(L"public");
  EXPECT_EQ(next_poll(), PollOutcome::kStored);
  const ClipboardStatePayload s = state();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].content, "public");
}

TEST_F(Win32ClipboardMonitor, CopyBackIsOnTheClipboardAndNeverRecorded) {
  Win32ClipboardWriter writer;
  AppState app;
  app.db = t.db;
  app.clipboard_control = std::shared_ptr<ClipboardMonitorControl>(&control, [](auto*) {});
  CommandTable table;
  register_clipboard_commands(table, app, events, writer);

  foreign_text(L"往返 text");
  ASSERT_EQ(next_poll(), PollOutcome::kStored);
  const std::string dib = build_dib(gradient(40, 30));
  foreign_copy(CF_DIB, dib.data(), dib.size());
  ASSERT_EQ(next_poll(), PollOutcome::kStored);
  const ClipboardStatePayload before = state();
  ASSERT_EQ(before.items.size(), 2u);
  const int64_t image_id = before.items[0].id, text_id = before.items[1].id;

  ASSERT_TRUE(table.call("copy_clipboard_item", {{"id", text_id}}).ok());
  EXPECT_EQ(next_poll(), PollOutcome::kOwnWrite);
  auto text = source.read();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->kind, ClipboardData::Kind::kText);
  EXPECT_EQ(text->bytes, "往返 text");

  ASSERT_TRUE(table.call("copy_clipboard_item", {{"id", image_id}}).ok());
  EXPECT_EQ(next_poll(), PollOutcome::kOwnWrite);
  auto image = source.read();
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->kind, ClipboardData::Kind::kDib);
  const std::optional<DibView> back = parse_dib(image->bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(dib_to_stored_rgba(*back).rgba, gradient(40, 30).rgba);

  const ClipboardStatePayload after = state();
  EXPECT_EQ(after.total_count, 2u);
  for (const ClipboardItem& item : after.items) EXPECT_EQ(item.copy_count, 2u);  // the bumps only
}

// A copy its program marks as not for clipboard histories is skipped whole;
// one marked as allowed in the history is recorded as any other.
TEST_F(Win32ClipboardMonitor, ACopyMarkedAsSecretIsNeverRecorded) {
  struct Case {
    const wchar_t* format;
    std::string marker;
    bool recorded;
  };
  const Case cases[] = {
      {L"ExcludeClipboardContentFromMonitorProcessing", "", false},
      {L"ExcludeClipboardContentFromMonitorProcessing", dword(1), false},
      {L"Clipboard Viewer Ignore", "", false},
      {L"CanIncludeInClipboardHistory", dword(0), false},
      {L"CanIncludeInClipboardHistory", dword(1), true},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.format, c.format + wcslen(c.format)) << " = "
                                    << c.marker.size() << " bytes");
    const std::wstring secret = L"pa55-" + std::to_wstring(expected) + L"-" + std::wstring(c.format);
    foreign_text_marked(secret, c.format, c.marker);
    EXPECT_EQ(next_poll(), c.recorded ? PollOutcome::kStored : PollOutcome::kNothing);
    if (c.recorded) ++expected;
    EXPECT_EQ(state().total_count, expected);
  }
  // The next plain copy is recorded: nothing of the marking stays behind.
  foreign_text(L"plain");
  EXPECT_EQ(next_poll(), PollOutcome::kStored);
  EXPECT_EQ(state().items.front().content, "plain");
  EXPECT_EQ(events.count("clipboard-updated"), expected + 1);
}

}  // namespace
}  // namespace kittora
