#include "platform/linux/x11/clipboard_x11.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/app.h"
#include "clipboard_watch/capture.h"
#include "clipboard_watch/dib.h"
#include "clipboard_watch/fake/fakes.h"
#include "clipboard_watch/monitor.h"
#include "commands/clipboard_commands.h"
#include "commands/command_table.h"
#include "db/clipboard_store.h"
#include "platform/linux/x11/clipboard_owner_x11.h"
#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_test_support.h"
#include "platform/linux/x11/active_window_x11.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#undef Status

namespace kittora {
namespace {

using namespace std::chrono_literals;

RgbaImage gradient(uint32_t w, uint32_t h) {
  RgbaImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.rgba.data() + (size_t{y} * w + x) * 4;
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 99;
      p[3] = static_cast<uint8_t>(x * 7);
    }
  }
  return img;
}

// Output of a shell command, e.g. xclip -o.
std::string capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class X11Clipboard : public testing::Test {
 protected:
  void SetUp() override {
    KITTORA_REQUIRE_X_DISPLAY();
    display_lock = std::make_unique<x11test::ExclusiveDisplay>();
    ASSERT_TRUE(t.db);
    Result<std::unique_ptr<X11ClipboardSource>> created = X11ClipboardSource::create();
    ASSERT_TRUE(created.ok()) << created.error();
    source = std::move(created).value();
    control.last_seq = source->sequence_number();
  }

  // Copies as another program would: xclip owns the clipboard with `bytes`.
  void xclip(const std::string& bytes, const std::string& type = "UTF8_STRING") {
    const std::string file = (t.dir / "xclip-input").string();
    std::ofstream(file, std::ios::binary) << bytes;
    // xclip stays behind to serve the selection: it must not hold the test's
    // output open, or the test runner waits for it until its time-out.
    ASSERT_EQ(x11test::sh("xclip -selection clipboard -t '" + type + "' -i '" + file + "' >/dev/null 2>&1"), 0);
  }
  // Waits until the clipboard has changed, then polls once as the monitor.
  PollOutcome next_poll() {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (source->sequence_number() == control.last_seq &&
           std::chrono::steady_clock::now() < deadline) {
      source->wait(10ms);
    }
    return poll_clipboard_once(*source, control, *t.db, events);
  }
  ClipboardStatePayload state() { return get_clipboard_state(*t.db, false).value(); }
  // The PNG stored for a listed picture (listings carry only its address).
  std::string stored_png(const ClipboardItem& item) {
    return decode_data_url(get_clipboard_image_data(*t.db, item.id).value().value()).value();
  }
  std::unique_ptr<X11ClipboardOwner> other_program() {
    Result<std::unique_ptr<X11ClipboardOwner>> o = X11ClipboardOwner::create(nullptr, false);
    EXPECT_TRUE(o.ok());
    return o.ok() ? std::move(o).value() : nullptr;
  }

  std::unique_ptr<x11test::ExclusiveDisplay> display_lock;  // released last
  fake::TempDatabase t;
  fake::RecordingEvents events;
  ClipboardMonitorControl control;
  std::unique_ptr<X11ClipboardSource> source;
};

TEST_F(X11Clipboard, TextCopiedTwiceWithOtherWhiteSpaceIsOneRowCountedTwice) {
  xclip("  copied text\n");
  EXPECT_EQ(next_poll(), PollOutcome::kStored);
  xclip("\tcopied text  ");
  EXPECT_EQ(next_poll(), PollOutcome::kStored);
  const ClipboardStatePayload s = state();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].content, "copied text");
  EXPECT_EQ(s.items[0].copy_count, 2u);
  EXPECT_EQ(events.count("clipboard-updated"), 2u);
}

TEST_F(X11Clipboard, AFiveMegabyteTextArrivesWholeAndIsKeptAt50000Characters) {
  std::string big(5'000'000, 'x');
  big[49'999] = 'y';
  big[50'000] = 'z';
  xclip(big);
  ASSERT_EQ(next_poll(), PollOutcome::kStored);
  const ClipboardItem item = state().items.at(0);
  EXPECT_EQ(item.char_count, 50'000u);
  EXPECT_EQ(item.content.size(), 50'000u);
  EXPECT_EQ(item.content.back(), 'y');
  EXPECT_EQ(item.category, "text");
}

TEST_F(X11Clipboard, LargePicturesAreStoredAt960WithTheirSourceSize) {
  const RgbaImage picture = gradient(4000, 3000);
  xclip(encode_png(picture).value(), "image/png");
  ASSERT_EQ(next_poll(), PollOutcome::kStored);
  xclip(build_bmp_file(gradient(1000, 5000)), "image/bmp");
  ASSERT_EQ(next_poll(), PollOutcome::kStored);

  const ClipboardStatePayload s = state();
  ASSERT_EQ(s.items.size(), 2u);
  const ClipboardItem& bmp = s.items[0];
  const ClipboardItem& png = s.items[1];
  EXPECT_EQ(png.content, "截图图片 · 4000 × 3000");
  EXPECT_EQ(png.char_count, 12'000'000u);
  EXPECT_EQ(png.category, "image");
  const DecodedPng stored = decode_png(stored_png(png), false).value();
  EXPECT_EQ(stored.source, (Size{960, 720}));
  EXPECT_EQ(stored.image.rgba, resample_nearest(picture, {960, 720}).rgba);
  EXPECT_EQ(bmp.content, "截图图片 · 1000 × 5000");
  EXPECT_EQ(decode_png(stored_png(bmp), false).value().source,
            (Size{192, 960}));
}

TEST_F(X11Clipboard, TextWinsOverAPictureUnlessItIsBlank) {
  auto other = other_program();
  const std::string png = encode_png(gradient(10, 10)).value();
  ASSERT_TRUE(other->offer({{"UTF8_STRING", "caption"}, {"image/png", png}}, "x").ok());
  ASSERT_EQ(next_poll(), PollOutcome::kStored);
  ASSERT_TRUE(other->offer({{"UTF8_STRING", " \n "}, {"image/png", png}}, "x").ok());
  ASSERT_EQ(next_poll(), PollOutcome::kStored);
  ASSERT_TRUE(other->offer({{"UTF8_STRING", " \n "}}, "x").ok());
  EXPECT_EQ(next_poll(), PollOutcome::kNothing);
  const ClipboardStatePayload s = state();
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[1].content, "caption");
  EXPECT_EQ(s.items[0].category, "image");
}

TEST_F(X11Clipboard, PasswordManagerSecretsAreConsumedUnrecorded) {
  auto other = other_program();
  ASSERT_TRUE(
      other->offer({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}}, "x")
          .ok());
  EXPECT_EQ(next_poll(), PollOutcome::kNothing);
  EXPECT_EQ(state().total_count, 0u);
  // Only the value "secret" conceals.
  ASSERT_TRUE(
      other->offer({{"UTF8_STRING", "shown"}, {"x-kde-passwordManagerHint", "other"}}, "x").ok());
  EXPECT_EQ(next_poll(), PollOutcome::kStored);
  EXPECT_EQ(state().total_count, 1u);
}

// Makes `window` the active one: through the window manager where there is
// one, else by naming it on the root window as a window manager would.
void make_active(Display* d, Window window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(d, False);
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  while (x11::active_window(d) != window && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  if (x11::active_window(d) != window) {
    const long id = static_cast<long>(window);
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(d, False);
  }
}

TEST_F(X11Clipboard, ACopyMadeWhileAProgramNotToRecordIsInFrontIsNeitherReadNorStored) {
  control.set_ignore_rules(ClipboardIgnoreRules::create({"keepassxc"}, {}).value());
  x11::DisplayHandle d = x11::open_worker_display(nullptr);
  const auto window_of = [&d](const char* instance, const char* window_class) {
    const Window w = XCreateSimpleWindow(d.get(), DefaultRootWindow(d.get()), 50, 50, 200, 100, 0, 0, 0);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(window_class)};
    XSetClassHint(d.get(), w, &hint);
    XMapRaised(d.get(), w);
    XSync(d.get(), False);
    return w;
  };
  const Window vault = window_of("keepassxc", "KeePassXC");
  const Window editor = window_of("gedit", "Gedit");

  make_active(d.get(), vault);
  xclip("the vault's password");
  EXPECT_EQ(next_poll(), PollOutcome::kIgnored);
  make_active(d.get(), editor);
  xclip("an editor's text");
  EXPECT_EQ(next_poll(), PollOutcome::kStored);

  const ClipboardStatePayload s = state();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].content, "an editor's text");
  const std::vector<FrontProgram> recent = control.recent_programs();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].window_class, "Gedit");
  EXPECT_EQ(recent[1].window_class, "KeePassXC");
  EXPECT_EQ(recent[1].instance, "keepassxc");
  XDestroyWindow(d.get(), vault);
  XDestroyWindow(d.get(), editor);
  XSync(d.get(), False);
}

TEST_F(X11Clipboard, WhatIsCopiedWhilePausedIsLostAfterResuming) {
  control.paused = true;
  xclip("private");
  EXPECT_EQ(next_poll(), PollOutcome::kPaused);
  control.paused = false;
  EXPECT_EQ(poll_clipboard_once(*source, control, *t.db, events), PollOutcome::kUnchanged);
  xclip("public");
  EXPECT_EQ(next_poll(), PollOutcome::kStored);
  const ClipboardStatePayload s = state();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].content, "public");
}

TEST_F(X11Clipboard, CopyBackIsPastableElsewhereAndNeverRecorded) {
  Result<std::unique_ptr<X11ClipboardOwner>> writer = X11ClipboardOwner::create();
  ASSERT_TRUE(writer.ok()) << writer.error();
  AppState app;
  app.db = t.db;
  app.clipboard_control = std::shared_ptr<ClipboardMonitorControl>(&control, [](auto*) {});
  CommandTable table;
  register_clipboard_commands(table, app, events, *writer.value());

  xclip("往返 text");
  ASSERT_EQ(next_poll(), PollOutcome::kStored);
  const RgbaImage picture = gradient(40, 30);
  xclip(encode_png(picture).value(), "image/png");
  ASSERT_EQ(next_poll(), PollOutcome::kStored);
  const ClipboardStatePayload before = state();
  const int64_t image_id = before.items[0].id, text_id = before.items[1].id;

  ASSERT_TRUE(table.call("copy_clipboard_item", {{"id", text_id}}).ok());
  EXPECT_EQ(next_poll(), PollOutcome::kOwnWrite);
  EXPECT_EQ(capture("xclip -o -selection clipboard -t UTF8_STRING"), "往返 text");

  ASSERT_TRUE(table.call("copy_clipboard_item", {{"id", image_id}}).ok());
  EXPECT_EQ(next_poll(), PollOutcome::kOwnWrite);
  EXPECT_EQ(capture("xclip -o -selection clipboard -t image/png"),
            stored_png(before.items[0]));
  const std::string bmp = capture("xclip -o -selection clipboard -t image/bmp");
  const std::optional<DibView> dib = parse_bmp_file(bmp);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->bytes_per_pixel, 4u);
  // Bottom-up BGRA: the stored row for picture row 0 is the last one.
  const auto* last_row = reinterpret_cast<const uint8_t*>(dib->block.data()) + dib->pixel_offset +
                         size_t{29} * dib->stride;
  EXPECT_EQ(last_row[4 * 3 + 0], 99);     // blue
  EXPECT_EQ(last_row[4 * 3 + 2], 3);      // red = x
  EXPECT_EQ(last_row[4 * 3 + 3], 3 * 7);  // alpha kept

  const ClipboardStatePayload after = state();
  EXPECT_EQ(after.total_count, 2u);
  for (const ClipboardItem& item : after.items) EXPECT_EQ(item.copy_count, 2u);  // the bumps only
}

TEST_F(X11Clipboard, ABigCopyBackGoesByIncr) {
  Result<std::unique_ptr<X11ClipboardOwner>> writer = X11ClipboardOwner::create();
  ASSERT_TRUE(writer.ok());
  const std::string text(3'000'000, 'k');
  ASSERT_TRUE(writer.value()->write_text(text).ok());
  EXPECT_EQ(capture("xclip -o -selection clipboard"), text);
  EXPECT_EQ(next_poll(), PollOutcome::kOwnWrite);
}

// This process's peak resident size in KiB.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(X11Clipboard, AHugeTextCopyIsReadOnlyAsFarAsItIsKept) {
  const long before = peak_rss_kib();
  ASSERT_GT(before, 0);
  // 300 MB offered by another program (by INCR, as xclip does for large data).
  ASSERT_EQ(x11test::sh("{ printf 'start '; head -c 300000000 /dev/zero | tr '\\0' x; } | "
                        "xclip -selection clipboard -t UTF8_STRING -i >/dev/null 2>&1"),
            0);
  ASSERT_EQ(next_poll(), PollOutcome::kStored);
  const ClipboardItem item = state().items.at(0);
  EXPECT_EQ(item.char_count, 50'000u);
  EXPECT_EQ(item.content, "start " + std::string(49'994, 'x'));
  const long growth = peak_rss_kib() - before;
  std::printf("[ measure  ] peak resident growth for a 300 MB copy: %ld KiB\n", growth);
  EXPECT_LT(growth, 64 * 1024);
  // The owner was let finish: the clipboard still answers the whole text.
  EXPECT_EQ(capture("xclip -o -selection clipboard | wc -c"), "300000006\n");
}

// Stands for GTK's connection in the app: a window of a connection marked as
// ours takes the clipboard, as a copy in one of our pages does.
class OwnConnection {
 public:
  OwnConnection() : dpy_(x11::open_worker_display(nullptr)) {
    mark_own_x_connection(dpy_.get());
    win_ = XCreateSimpleWindow(dpy_.get(), DefaultRootWindow(dpy_.get()), 0, 0, 1, 1, 0, 0, 0);
  }
  ~OwnConnection() { unmark_own_x_connection(dpy_.get()); }
  void copy() {
    XSetSelectionOwner(dpy_.get(), XInternAtom(dpy_.get(), "CLIPBOARD", False), win_, CurrentTime);
    XSync(dpy_.get(), False);
  }

 private:
  x11::DisplayHandle dpy_;
  Window win_;
};

TEST_F(X11Clipboard, CopiesInOurPagesAreOursBeforeAndAfterACopyBackAndOtherProgramsNever) {
  OwnConnection pages;
  Result<std::unique_ptr<X11ClipboardOwner>> writer = X11ClipboardOwner::create();
  ASSERT_TRUE(writer.ok());

  pages.copy();  // before any copy-back
  EXPECT_EQ(next_poll(), PollOutcome::kOwnWrite);
  xclip("from another program");
  EXPECT_EQ(next_poll(), PollOutcome::kStored);
  ASSERT_TRUE(writer.value()->write_text("copied back").ok());
  EXPECT_EQ(next_poll(), PollOutcome::kOwnWrite);
  pages.copy();  // after a copy-back
  EXPECT_EQ(next_poll(), PollOutcome::kOwnWrite);
  xclip("again from another program");
  EXPECT_EQ(next_poll(), PollOutcome::kStored);
  EXPECT_EQ(state().total_count, 2u);
}

// The window that owns the CLIPBOARD now, as the server says.
unsigned long clipboard_owner() {
  x11::DisplayHandle dpy = x11::open_worker_display(nullptr);
  return XGetSelectionOwner(dpy.get(), XInternAtom(dpy.get(), "CLIPBOARD", False));
}

// Once our owner (a copy-back's window, or a connection of ours) is gone, its
// id may go to another program's next window: it is not ours any more, and
// the next copy elsewhere is recorded.
TEST_F(X11Clipboard, OurOwnersAreForgottenOnceGone) {
  struct Case {
    const char* owner;
    std::function<std::shared_ptr<void>()> copy;  // our copy; dropping the result ends the owner
  };
  const Case cases[] = {
      {"a copy-back's window",
       [] {
         std::shared_ptr<X11ClipboardOwner> writer = X11ClipboardOwner::create().value();
         EXPECT_TRUE(writer->write_text("copied back").ok());
         return writer;
       }},
      {"a connection of ours",
       [] {
         auto pages = std::make_shared<OwnConnection>();
         pages->copy();
         return pages;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    std::shared_ptr<void> ours = c.copy();
    EXPECT_EQ(next_poll(), PollOutcome::kOwnWrite);
    const unsigned long owner = clipboard_owner();
    ASSERT_NE(owner, 0ul);
    EXPECT_TRUE(is_own_clipboard_window(owner));
    ours.reset();
    EXPECT_FALSE(is_own_clipboard_window(owner));
    // The clipboard emptied when its owner went: nothing to record.
    EXPECT_EQ(next_poll(), PollOutcome::kNothing);
    const std::unique_ptr<X11ClipboardOwner> other = other_program();
    ASSERT_TRUE(other->write_text(std::string("after ") + c.owner).ok());
    EXPECT_EQ(next_poll(), PollOutcome::kStored);
  }
  EXPECT_EQ(state().total_count, 2u);
}

}  // namespace
}  // namespace kittora
