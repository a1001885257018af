#include "clipboard_watch/monitor.h"

#include <gtest/gtest.h>

#include "clipboard_watch/fake/fakes.h"
#include "db/clipboard_store.h"

namespace kittora {
namespace {

class ClipboardMonitor : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.db);
    control.last_seq = source.sequence_number();
  }
  PollOutcome poll() { return poll_clipboard_once(source, control, *t.db, events); }
  ClipboardStatePayload state() { return get_clipboard_state(*t.db, false).value(); }

  fake::TempDatabase t;
  fake::FakeClipboardSource source;
  fake::RecordingEvents events;
  ClipboardMonitorControl control;
};

TEST_F(ClipboardMonitor, RecordsEachForeignChangeOnceAndAnnouncesIt) {
  EXPECT_EQ(poll(), PollOutcome::kUnchanged);
  source.set_text("  same text ");
  EXPECT_EQ(poll(), PollOutcome::kStored);
  EXPECT_EQ(poll(), PollOutcome::kUnchanged);
  source.set_text("\nsame text\t");
  EXPECT_EQ(poll(), PollOutcome::kStored);

  const ClipboardStatePayload s = state();
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].copy_count, 2u);
  EXPECT_EQ(events.events(), (std::vector<std::pair<std::string, std::string>>{
                                 {"clipboard-updated", "true"}, {"clipboard-updated", "true"}}));
  EXPECT_EQ(source.reads, 2);
}

TEST_F(ClipboardMonitor, WhatIsCopiedWhilePausedIsNeverRecorded) {
  control.paused = true;
  source.set_text("secret while paused");
  EXPECT_EQ(poll(), PollOutcome::kPaused);
  control.paused = false;
  EXPECT_EQ(poll(), PollOutcome::kUnchanged);
  EXPECT_EQ(state().total_count, 0u);
  EXPECT_EQ(source.reads, 0);
  EXPECT_EQ(events.count("clipboard-updated"), 0u);
}

TEST_F(ClipboardMonitor, SkipsOwnWritesConcealedAndEmptyContent) {
  source.set_text("copied back by us", Ownership::kOwn);
  EXPECT_EQ(poll(), PollOutcome::kOwnWrite);
  source.set({ClipboardData::Kind::kConcealed, "pa55word"});
  EXPECT_EQ(poll(), PollOutcome::kNothing);
  source.set_text(" \n ");
  EXPECT_EQ(poll(), PollOutcome::kNothing);
  source.clear();
  EXPECT_EQ(poll(), PollOutcome::kNothing);
  EXPECT_EQ(state().total_count, 0u);
  EXPECT_EQ(events.count("clipboard-updated"), 0u);
}

TEST_F(ClipboardMonitor, AStoreFailureIsDroppedSilently) {
  t.poison();
  source.set_text("lost");
  EXPECT_EQ(poll(), PollOutcome::kStoreFailed);
  EXPECT_EQ(events.count("clipboard-updated"), 0u);
}

}  // namespace
}  // namespace kittora
