#include "commands/clipboard_commands.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "clipboard_watch/capture.h"
#include "clipboard_watch/fake/fakes.h"
#include "clipboard_watch/monitor_control.h"
#include "commands/command_table.h"
#include "db/clipboard_store.h"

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
