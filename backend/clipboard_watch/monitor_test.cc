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

struct IgnoreCase {
  const char* name;
  FrontProgram front;
  std::string text;
  PollOutcome outcome;
  int reads;  // a program not to record is never even read
};

class ClipboardMonitorIgnores : public ClipboardMonitor,
                                public testing::WithParamInterface<IgnoreCase> {};

TEST_P(ClipboardMonitorIgnores, WhatTheRulesExclude) {
  const IgnoreCase& c = GetParam();
  control.set_ignore_rules(
      ClipboardIgnoreRules::create({"KeePassXC", "bitwarden"}, {"^sk-[A-Za-z0-9]{20,}$"}).value());
  source.set_text_from(c.front, c.text);
  EXPECT_EQ(poll(), c.outcome);
  EXPECT_EQ(source.reads, c.reads);
  const bool stored = c.outcome == PollOutcome::kStored;
  EXPECT_EQ(state().total_count, stored ? 1u : 0u);
  EXPECT_EQ(events.count("clipboard-updated"), stored ? 1u : 0u);
  // Every program seen copying is offered in the settings, ignored or not.
  const std::vector<FrontProgram> expected_recent =
      c.front.empty() ? std::vector<FrontProgram>{} : std::vector<FrontProgram>{c.front};
  EXPECT_EQ(control.recent_programs(), expected_recent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClipboardMonitorIgnores,
    testing::Values(
        IgnoreCase{"ByClass", {"KeePassXC", "keepassxc", "keepassxc"}, "hunter2", PollOutcome::kIgnored, 0},
        IgnoreCase{"ByProcess", {"", "", "bitwarden"}, "hunter2", PollOutcome::kIgnored, 0},
        IgnoreCase{"ByPattern", {"Gedit", "gedit", "gedit"}, "  sk-abcdefghijklmnopqrstuvwxyz \n",
                   PollOutcome::kIgnored, 1},
        IgnoreCase{"UnknownFrontStillMatchesPatterns", {}, "sk-abcdefghijklmnopqrstuvwxyz",
                   PollOutcome::kIgnored, 1},
        IgnoreCase{"Recorded", {"Gedit", "gedit", "gedit"}, "sk-short", PollOutcome::kStored, 1}),
    [](const testing::TestParamInfo<IgnoreCase>& info) { return std::string(info.param.name); });

TEST_F(ClipboardMonitor, RecentProgramsAreNewestFirstEachOnceAndBounded) {
  for (int i = 0; i < 20; ++i) {
    source.set_text_from({"App" + std::to_string(i), "app", "app"}, "t" + std::to_string(i));
    poll();
  }
  source.set_text_from({"App15", "app", "app"}, "again");
  poll();
  const std::vector<FrontProgram> recent = control.recent_programs();
  ASSERT_EQ(recent.size(), ClipboardMonitorControl::kRecentPrograms);
  EXPECT_EQ(recent[0].window_class, "App15");
  EXPECT_EQ(recent[1].window_class, "App19");
  EXPECT_EQ(recent.back().window_class, "App8");  // moved, not added: nothing else goes
}

TEST_F(ClipboardMonitor, PrunesToTheBoundsTheSettingsGive) {
  control.max_unpinned = 20;
  for (int i = 0; i < 25; ++i) {
    source.set_text("text " + std::to_string(i));
    ASSERT_EQ(poll(), PollOutcome::kStored);
  }
  EXPECT_EQ(state().total_count, 20u);
  EXPECT_EQ(state().items.back().content, "text 5");
}

TEST_F(ClipboardMonitor, AStoreFailureIsDroppedSilently) {
  t.poison();
  source.set_text("lost");
  EXPECT_EQ(poll(), PollOutcome::kStoreFailed);
  EXPECT_EQ(events.count("clipboard-updated"), 0u);
}

}  // namespace
}  // namespace kittora
