#include "platform/win32/clipboard_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clipboard_watch/dib.h"

namespace kittora {
namespace {

// Another program's copy: plain Win32 calls, no help from the writer.
void foreign_copy(const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  ASSERT_NE(block, nullptr);
  std::memcpy(GlobalLock(block), text.c_str(), bytes);
  GlobalUnlock(block);
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  CloseClipboard();
}

TEST(Win32Clipboard, TextRoundTripIsOwnUntilAnotherProgramCopies) {
  Win32ClipboardSource source;
  Win32ClipboardWriter writer;
  const uint32_t before = source.sequence_number();

  const std::string text = "喵 Nimbi 🐱 line\r\nnext";
  ASSERT_TRUE(writer.write_text(text).ok());
  // The number moves, by one or more, with every change.
  EXPECT_NE(source.sequence_number(), before);
  EXPECT_EQ(source.last_change_owner(), Ownership::kOwn);
  auto read = source.read();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->kind, ClipboardData::Kind::kText);
  EXPECT_EQ(read->bytes, text);

  const uint32_t own = source.sequence_number();
  foreign_copy(L"from elsewhere \x732B");
  EXPECT_NE(source.sequence_number(), own);
  EXPECT_EQ(source.last_change_owner(), Ownership::kForeign);
  read = source.read();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->kind, ClipboardData::Kind::kText);
  EXPECT_EQ(read->bytes, "from elsewhere 猫");
}

TEST(Win32Clipboard, ImageRoundTripKeepsPixelsAndAlphaAsADib) {
  // 2 x 2, rows top to bottom: red, green / blue, half-transparent white.
  RgbaImage image{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128}};
  Win32ClipboardWriter writer;
  Win32ClipboardSource source;
  ASSERT_TRUE(writer.write_image(image, "").ok());
  EXPECT_EQ(source.last_change_owner(), Ownership::kOwn);

  auto read = source.read();
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->kind, ClipboardData::Kind::kDib);
  auto dib = parse_dib(read->bytes);
  ASSERT_TRUE(dib.has_value());
  EXPECT_EQ(dib->width, 2u);
  EXPECT_EQ(dib->height, 2u);
  ASSERT_EQ(dib->bytes_per_pixel, 4u);
  // Bottom-up BGRA: the first stored row is the picture's last.
  const std::string_view px = dib->block.substr(dib->pixel_offset);
  const std::string bottom_then_top = {'\xff', '\x00', '\x00', '\xff', '\xff', '\xff', '\xff', '\x80',
                                       '\x00', '\x00', '\xff', '\xff', '\x00', '\xff', '\x00', '\xff'};
  EXPECT_EQ(px.substr(0, 16), bottom_then_top);
}


// Another program's copy that comes in just as ours is closed is theirs: it
// is recorded, not dropped as our own.
TEST(Win32Clipboard, ACopyRightAfterOursIsForeign) {
  Win32ClipboardSource source;
  Win32ClipboardWriter writer;
  set_clipboard_after_close_for_testing([] { foreign_copy(L"copied meanwhile"); });
  const Status written = writer.write_text("ours");
  set_clipboard_after_close_for_testing(nullptr);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(source.last_change_owner(), Ownership::kForeign);
  auto read = source.read();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bytes, "copied meanwhile");

  // Ours again, owned by a window of this program.
  ASSERT_TRUE(writer.write_text("ours").ok());
  EXPECT_EQ(source.last_change_owner(), Ownership::kOwn);
  DWORD process = 0;
  GetWindowThreadProcessId(GetClipboardOwner(), &process);
  EXPECT_EQ(process, GetCurrentProcessId());
}

}  // namespace
}  // namespace kittora
