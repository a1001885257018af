#include "commands/clipboard_commands.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "clipboard_watch/capture.h"
#include "clipboard_watch/fake/fakes.h"
#include "clipboard_watch/monitor_control.h"
#include "commands/command_table.h"
#include "db/clipboard_store.h"
#include "app/app.h"
#include "commands/command_table.h"
#include "db/database.h"
#include "models/settings.h"

namespace kittora {
namespace {

class ClipboardCommands : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.db);
    state.db = t.db;
    register_clipboard_commands(table, state, events, writer);
    ASSERT_TRUE(state.clipboard_control);
  }
  int64_t add_text(const std::string& text) {
    const CapturedItem item = *capture_text(text);
    EXPECT_TRUE(upsert_clipboard_item(*t.db, item.content_hash, item.category, item.content,
                                      item.image_data, item.char_count)
                    .ok());
    return get_clipboard_state(*t.db, false).value().items.front().id;
  }
  Json call(const char* name, Json args) {
    Result<Json> r = table.call(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << r.error();
    return r.ok() ? r.value() : Json();
  }

  fake::TempDatabase t;
  AppState state;
  fake::RecordingEvents events;
  fake::RecordingWriter writer;
  CommandTable table;
};

TEST_F(ClipboardCommands, CopyBackWritesTextCountsItAndAnnounces) {
  const int64_t id = add_text("hello again");
  EXPECT_EQ(call("copy_clipboard_item", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(writer.texts, std::vector<std::string>{"hello again"});
  EXPECT_EQ(get_clipboard_item_by_id(*t.db, id).value()->copy_count, 2u);
  EXPECT_EQ(events.count("clipboard-updated"), 1u);
}

TEST_F(ClipboardCommands, APauseIsStoredAndKeptAcrossAStartOnlyWhenChosen) {
  EXPECT_EQ(call("set_clipboard_paused", {{"paused", true}}), Json(true));
  AppSettings stored = t.db->get_settings().value();
  EXPECT_TRUE(stored.clipboard_paused);
  EXPECT_EQ(events.count("settings-updated"), 1u);
  // The default: every start begins unpaused.
  EXPECT_FALSE(startup_clipboard_paused(stored));
  stored.clipboard_keep_paused = true;
  EXPECT_TRUE(startup_clipboard_paused(stored));
  EXPECT_EQ(call("set_clipboard_paused", {{"paused", false}}), Json(false));
  EXPECT_FALSE(t.db->get_settings().value().clipboard_paused);
  EXPECT_FALSE(state.clipboard_control->paused.load());
}

TEST_F(ClipboardCommands, SettingsReachTheMonitorAndListingsFollowTheSize) {
  AppSettings s;
  s.clipboard_history_limit = 300;
  s.clipboard_image_limit = 500;
  s.clipboard_ignored_apps = {"Secretive"};
  s.clipboard_ignored_patterns = {"(unclosed", "^pin \\d{4}$"};  // a hand-made record
  EXPECT_FALSE(check_clipboard_settings(s).ok());
  apply_clipboard_settings(*state.clipboard_control, s);
  EXPECT_EQ(state.clipboard_control->max_unpinned.load(), 300u);
  EXPECT_EQ(state.clipboard_control->max_unpinned_images.load(), 100u);
  const auto rules = state.clipboard_control->ignore_rules();
  ASSERT_TRUE(rules);
  EXPECT_TRUE(rules->ignores_program({"Secretive", "", ""}));
  EXPECT_TRUE(rules->ignores_text("pin 1234"));
  for (int i = 0; i < 260; ++i) {
    const CapturedItem item = *capture_text("row " + std::to_string(i));
    ASSERT_TRUE(upsert_clipboard_item(*t.db, item.content_hash, item.category, item.content,
                                      item.image_data, item.char_count, {300, 100})
                    .ok());
  }
  EXPECT_EQ(call("get_clipboard_state", Json::object())["items"].size(), 260u);
}

TEST(ClipboardSettingsCheck, RefusesAShortcutOrPatternThatCannotBeUsed) {
  const struct {
    const char* shortcut;
    const char* pattern;
    const char* says;  // nullptr: accepted
  } cases[] = {
      {"Ctrl+Shift+V", "^ok$", nullptr},
      {"", "^ok$", nullptr},  // the shortcut off
      {"Shift+V", "^ok$", "快捷键"},
      {"Ctrl+Shift+V", "([a-z]", "不是有效的正则表达式"},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.paste_shortcut = c.shortcut;
    s.clipboard_ignored_patterns = {c.pattern};
    const Status checked = check_clipboard_settings(s);
    if (c.says == nullptr) {
      EXPECT_TRUE(checked.ok()) << c.shortcut << " " << c.pattern << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.ok()) << c.shortcut << " " << c.pattern;
      EXPECT_NE(checked.error().find(c.says), std::string::npos) << checked.error();
    }
  }
}

TEST_F(ClipboardCommands, RecentProgramsAreListedForTheSettings) {
  state.clipboard_control->saw_copy_from({"Gedit", "gedit", "gedit"});
  EXPECT_EQ(call("get_clipboard_recent_programs", Json::object()),
            Json::parse(R"([{"windowClass":"Gedit","instance":"gedit","program":"gedit"}])"));
}

TEST_F(ClipboardCommands, AStateListingMarksATextCutToTheCap) {
  add_text(std::string(60'000, 'a'));
  add_text(std::string(49'999, 'b'));
  const Json items = call("get_clipboard_state", Json::object())["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["charCount"], 49'999);
  EXPECT_EQ(items[0]["truncated"], false);
  EXPECT_EQ(items[1]["charCount"], 50'000);
  EXPECT_EQ(items[1]["truncated"], true);
}

TEST_F(ClipboardCommands, CopyBackOfAPictureHandsOverThePixelsWithAlpha) {
  RgbaImage img{2, 1, {255, 0, 0, 40, 0, 0, 255, 200}};
  const std::string png = encode_png(img).value();
  const CapturedItem item = *capture_clipboard_data({ClipboardData::Kind::kPng, png});
  ASSERT_TRUE(upsert_clipboard_item(*t.db, item.content_hash, item.category, item.content,
                                    item.image_data, item.char_count)
                  .ok());
  const int64_t id = get_clipboard_state(*t.db, false).value().items.front().id;
  call("copy_clipboard_item", {{"id", id}});
  ASSERT_EQ(writer.images.size(), 1u);
  EXPECT_EQ(writer.images[0].rgba, img.rgba);
  EXPECT_EQ(writer.pngs[0], decode_data_url(*item.image_data).value());
}

TEST_F(ClipboardCommands, CopyBackFailuresAreReportedAndCountNothing) {
  Result<Json> missing = table.call("copy_clipboard_item", {{"id", 4242}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "记录不存在");

  const int64_t id = add_text("x");
  writer.fail_with = "无法打开系统剪贴板";
  Result<Json> failed = table.call("copy_clipboard_item", {{"id", id}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "无法打开系统剪贴板");
  EXPECT_EQ(get_clipboard_item_by_id(*t.db, id).value()->copy_count, 1u);

  ASSERT_TRUE(t.db->with_lock([&](sqlite3* conn) -> Status {
                    Statement st(conn,
                                 "UPDATE clipboard_items SET category = 'image', "
                                 "image_data = 'data:image/png;base64,@@@@' WHERE id = ?1");
                    st.bind(1, id);
                    st.step();
                    return {};
                  })
                  .ok());
  writer.fail_with.clear();
  EXPECT_FALSE(table.call("copy_clipboard_item", {{"id", id}}).ok());
  EXPECT_EQ(events.count("clipboard-updated"), 0u);
}

TEST_F(ClipboardCommands, PinDeleteClearAndPauseAnswerAndAnnounce) {
  const int64_t id = add_text("pin me");
  EXPECT_EQ(call("toggle_clipboard_pin", {{"id", id}}), Json(true));
  EXPECT_EQ(call("toggle_clipboard_pin", {{"id", 999}}), Json(false));
  EXPECT_EQ(call("clear_clipboard_items", {{"keepPinned", true}}), Json(nullptr));
  EXPECT_EQ(call("get_clipboard_state", Json::object())["totalCount"], 1);
  EXPECT_EQ(call("delete_clipboard_item", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(call("delete_clipboard_item", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(call("set_clipboard_paused", {{"paused", true}}), Json(true));
  EXPECT_TRUE(state.clipboard_control->paused.load());
  const Json s = call("get_clipboard_state", Json::object());
  EXPECT_EQ(s["paused"], true);
  EXPECT_EQ(s["totalCount"], 0);
  EXPECT_EQ(events.count("clipboard-updated"), 6u);  // every call but the listings
}

TEST_F(ClipboardCommands, ArgumentsAreCheckedBeforeAnythingRuns) {
  for (const Json& bad : {Json{{"id", "1"}}, Json{{"id", 1.5}}, Json::object()}) {
    EXPECT_FALSE(table.call("copy_clipboard_item", bad).ok()) << bad.dump();
  }
  EXPECT_FALSE(table.call("set_clipboard_paused", {{"paused", 1}}).ok());
  EXPECT_FALSE(table.call("clear_clipboard_items", {{"keep_pinned", true}}).ok());
  EXPECT_EQ(events.count("clipboard-updated"), 0u);
  EXPECT_TRUE(writer.texts.empty());
}

}  // namespace
}  // namespace kittora
