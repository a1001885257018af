#include "db/clipboard_store.h"

#include <gtest/gtest.h>

#include "clipboard_watch/classify_text.h"
#include "clipboard_watch/fake/fakes.h"
#include "db/database.h"

namespace kittora {
namespace {

class ClipboardStore : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(t.db); }

  void at(int day, int hour, int minute, int second) {
    t.clock->set_local({2026, 12, day, hour, minute, second});
  }
  void text(const std::string& hash, const std::string& category = "text") {
    ASSERT_TRUE(upsert_clipboard_item(*t.db, hash, category, "content of " + hash, std::nullopt,
                                      hash.size())
                    .ok());
  }
  void image(const std::string& hash) {
    ASSERT_TRUE(upsert_clipboard_item(*t.db, hash, "image", "截图图片 · 1 × 1",
                                      std::string("data:image/png;base64,AA=="), 1)
                    .ok());
  }
  ClipboardStatePayload state(bool paused = false) {
    Result<ClipboardStatePayload> s = get_clipboard_state(*t.db, paused);
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? s.value() : ClipboardStatePayload{};
  }
  ClipboardItem by_hash(const std::string& hash) {
    for (const ClipboardItem& item : state().items) {
      if (item.content_hash == hash) return item;
    }
    ADD_FAILURE() << "no row " << hash;
    return {};
  }
  bool has(const std::string& hash) {
    for (const ClipboardItem& item : state().items) {
      if (item.content_hash == hash) return true;
    }
    return false;
  }
  void exec(const char* sql) {
    ASSERT_TRUE(t.db->with_lock([&](sqlite3* conn) -> Status {
                      if (sqlite3_exec(conn, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
                        return Error{sqlite_error(conn)};
                      }
                      return {};
                    })
                    .ok());
  }

  fake::TempDatabase t;
};

TEST_F(ClipboardStore, RecaptureCountsAndRefreshesButKeepsTheFirstCapture) {
  at(14, 9, 0, 0);
  text("h1", "text");
  ASSERT_TRUE(toggle_clipboard_pin(*t.db, by_hash("h1").id).value());
  at(14, 10, 30, 5);
  ASSERT_TRUE(upsert_clipboard_item(*t.db, "h1", "code", "other content", std::nullopt, 99).ok());

  const ClipboardItem item = by_hash("h1");
  EXPECT_EQ(item.copy_count, 2u);
  EXPECT_EQ(item.category, "code");
  EXPECT_EQ(item.content, "content of h1");
  EXPECT_EQ(item.char_count, 2u);
  EXPECT_TRUE(item.pinned);
  EXPECT_EQ(item.created_at, "2026-12-14 09:00:00");
  EXPECT_EQ(item.updated_at, "2026-12-14 10:30:05");
  EXPECT_FALSE(item.image_data.has_value());
}

TEST_F(ClipboardStore, KeepsAtMost36UnpinnedImagesDroppingTheOldest) {
  at(14, 8, 0, 0);
  image("pinned-img");
  ASSERT_TRUE(toggle_clipboard_pin(*t.db, by_hash("pinned-img").id).value());
  for (int i = 0; i < 37; ++i) {
    at(14, 9, i / 60, i % 60);
    image("img" + std::to_string(i));
  }
  EXPECT_FALSE(has("img0"));
  EXPECT_TRUE(has("img1"));
  EXPECT_TRUE(has("img36"));
  EXPECT_TRUE(has("pinned-img"));
  EXPECT_EQ(state().total_count, 37u);
}

TEST_F(ClipboardStore, KeepsAtMost200UnpinnedRowsAndARecapturePrunesNothing) {
  // All in the same second: the newest insert must never be the one pruned.
  at(14, 9, 0, 0);
  text("pinned");
  ASSERT_TRUE(toggle_clipboard_pin(*t.db, by_hash("pinned").id).value());
  for (int i = 0; i < 200; ++i) text("t" + std::to_string(i));
  EXPECT_EQ(state().total_count, 201u);
  text("t5");  // re-capture
  EXPECT_EQ(state().total_count, 201u);
  text("t200");
  EXPECT_EQ(state().total_count, 201u);
  EXPECT_TRUE(has("t200"));
  EXPECT_TRUE(has("t5"));
  EXPECT_FALSE(has("t0"));
  EXPECT_TRUE(has("pinned"));
}

TEST_F(ClipboardStore, ALoweredBoundPrunesAtTheNextCaptureAsBefore) {
  at(14, 8, 0, 0);
  text("pinned");
  ASSERT_TRUE(toggle_clipboard_pin(*t.db, by_hash("pinned").id).value());
  image("pinned-img");
  ASSERT_TRUE(toggle_clipboard_pin(*t.db, by_hash("pinned-img").id).value());
  for (int i = 0; i < 60; ++i) {
    at(14, 9, i / 60, i % 60);
    text("t" + std::to_string(i));
  }
  for (int i = 0; i < 10; ++i) {
    at(14, 10, 0, i);
    image("img" + std::to_string(i));
  }
  EXPECT_EQ(state().total_count, 72u);
  // Lowered to 30 rows and 4 pictures: nothing goes until the next capture,
  // which keeps the newest (by updated_at) unpinned rows, the pinned ones all.
  at(14, 11, 0, 0);
  ASSERT_TRUE(upsert_clipboard_item(*t.db, "new", "text", "new", std::nullopt, 3, {30, 4}).ok());
  const ClipboardStatePayload s = state();
  EXPECT_EQ(s.total_count, 32u);
  EXPECT_TRUE(has("new"));
  EXPECT_TRUE(has("pinned"));
  EXPECT_TRUE(has("pinned-img"));
  for (int i = 6; i < 10; ++i) EXPECT_TRUE(has("img" + std::to_string(i))) << i;
  EXPECT_FALSE(has("img5"));
  EXPECT_TRUE(has("t35"));  // 1 new + 4 pictures + 25 texts (t35..t59)
  EXPECT_FALSE(has("t34"));
}

struct BoundsCase {
  uint32_t rows, pictures;
  uint32_t kept_rows, kept_pictures;
  int list_limit;
};

class ClipboardBoundsTable : public testing::TestWithParam<BoundsCase> {};

TEST_P(ClipboardBoundsTable, SettingsAreBroughtIntoSaneBounds) {
  const BoundsCase& c = GetParam();
  const ClipboardBounds b = clamp_clipboard_bounds(c.rows, c.pictures);
  EXPECT_EQ(b.max_unpinned, c.kept_rows);
  EXPECT_EQ(b.max_unpinned_images, c.kept_pictures);
  EXPECT_EQ(clipboard_list_limit(b), c.list_limit);
}

INSTANTIATE_TEST_SUITE_P(Table, ClipboardBoundsTable,
                         testing::Values(BoundsCase{200, 36, 200, 36, 240},  // the defaults
                                         BoundsCase{0, 0, 20, 0, 240},
                                         BoundsCase{19, 50, 20, 20, 240},
                                         BoundsCase{500, 36, 500, 36, 540},
                                         BoundsCase{5000, 5000, 1000, 100, 1040}));

TEST_F(ClipboardStore, ListsPinnedFirstNewestFirstAndCountsTheWholeTable) {
  at(13, 23, 0, 0);
  text("yesterday", "link");
  at(14, 8, 0, 0);
  text("old-pinned", "code");
  at(14, 9, 0, 0);
  text("newer", "link");
  ASSERT_TRUE(toggle_clipboard_pin(*t.db, by_hash("old-pinned").id).value());

  const ClipboardStatePayload s = state(/*paused=*/true);
  ASSERT_EQ(s.items.size(), 3u);
  EXPECT_EQ(s.items[0].content_hash, "old-pinned");
  EXPECT_EQ(s.items[1].content_hash, "newer");
  EXPECT_EQ(s.items[2].content_hash, "yesterday");
  EXPECT_EQ(s.total_count, 3u);
  EXPECT_EQ(s.today_count, 2u);
  EXPECT_EQ(s.pinned_count, 1u);
  EXPECT_TRUE(s.paused);
  ASSERT_EQ(s.categories.size(), 2u);
  EXPECT_EQ(s.categories[0].category, "code");
  EXPECT_EQ(s.categories[0].count, 1u);
  EXPECT_EQ(s.categories[1].category, "link");
  EXPECT_EQ(s.categories[1].count, 2u);

  // Copied back today, an item captured yesterday counts for today.
  at(14, 10, 0, 0);
  ASSERT_TRUE(bump_clipboard_item_copy_count(*t.db, s.items[2].id).ok());
  EXPECT_EQ(state().today_count, 3u);
  EXPECT_EQ(state().items[1].content_hash, "yesterday");
  EXPECT_EQ(state().items[1].copy_count, 2u);
}

TEST_F(ClipboardStore, ListIsCappedAt240WhilePinnedRowsAreUnbounded) {
  at(14, 9, 0, 0);
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO clipboard_items (content_hash, category, content, pinned, created_at, "
      "updated_at) SELECT 'p' || i, 'text', 'x', 1, '2026-12-14 08:00:00', "
      "'2026-12-14 08:00:00' FROM n");
  text("unpinned");
  const ClipboardStatePayload s = state();
  EXPECT_EQ(s.items.size(), 240u);
  for (const ClipboardItem& item : s.items) EXPECT_TRUE(item.pinned);
  EXPECT_EQ(s.total_count, 301u);
  EXPECT_EQ(s.pinned_count, 300u);
}

TEST_F(ClipboardStore, ReadsDamagedValuesByTheStoreConventions) {
  at(14, 9, 0, 0);
  exec(
      "INSERT INTO clipboard_items (content_hash, category, content, char_count, copy_count, "
      "pinned, created_at, updated_at) VALUES "
      "('neg', 'text', 'a', -5, -2, 7, '2026-12-14 09:00:00', '2026-12-14 09:00:00'),"
      "('junk', 'text', 'b', 'many', 'twice', 'yes', '2026-12-14 09:00:01', "
      "'2026-12-14 09:00:01'),"
      "('badtime', 'text', 'c', 1, 1, 0, X'41', '2026-12-14 09:00:02')");
  const ClipboardStatePayload s = state();
  ASSERT_EQ(s.items.size(), 2u);  // the row with a blob for created_at is left out
  EXPECT_EQ(s.total_count, 3u);
  const ClipboardItem neg = by_hash("neg"), junk = by_hash("junk");
  EXPECT_EQ(neg.char_count, 0u);
  EXPECT_EQ(neg.copy_count, 1u);
  EXPECT_TRUE(neg.pinned);
  EXPECT_EQ(junk.char_count, 0u);
  EXPECT_EQ(junk.copy_count, 1u);
  EXPECT_FALSE(junk.pinned);
}

TEST_F(ClipboardStore, PinDeleteClearAndGet) {
  at(14, 9, 0, 0);
  text("a");
  text("b");
  text("c");
  const int64_t a = by_hash("a").id, b = by_hash("b").id;

  EXPECT_TRUE(toggle_clipboard_pin(*t.db, a).value());
  EXPECT_TRUE(toggle_clipboard_pin(*t.db, b).value());
  EXPECT_FALSE(toggle_clipboard_pin(*t.db, 99999).value());  // missing row: false, no error

  Result<std::optional<ClipboardItem>> got = get_clipboard_item_by_id(*t.db, a);
  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(got.value().has_value());
  EXPECT_EQ(got.value()->content, "content of a");
  EXPECT_FALSE(get_clipboard_item_by_id(*t.db, 99999).value().has_value());

  EXPECT_TRUE(delete_clipboard_item(*t.db, 99999).ok());
  ASSERT_TRUE(delete_clipboard_item(*t.db, by_hash("c").id).ok());
  EXPECT_EQ(state().total_count, 2u);

  ASSERT_TRUE(clear_clipboard_items(*t.db, /*keep_pinned=*/true).ok());
  ClipboardStatePayload s = state();
  EXPECT_EQ(s.total_count, 2u);  // a and b are both pinned now
  EXPECT_FALSE(toggle_clipboard_pin(*t.db, b).value());
  ASSERT_TRUE(clear_clipboard_items(*t.db, true).ok());
  EXPECT_EQ(state().total_count, 1u);
  ASSERT_TRUE(clear_clipboard_items(*t.db, false).ok());
  EXPECT_EQ(state().total_count, 0u);
}

TEST_F(ClipboardStore, ListingsSayWhetherThereIsAPictureWithoutReadingIt) {
  at(14, 9, 0, 0);
  image("pic");
  text("txt");
  const ClipboardItem pic = by_hash("pic"), txt = by_hash("txt");
  EXPECT_TRUE(pic.has_image);
  EXPECT_FALSE(pic.image_data.has_value());
  EXPECT_FALSE(txt.has_image);

  EXPECT_EQ(get_clipboard_image_data(*t.db, pic.id).value(), "data:image/png;base64,AA==");
  EXPECT_EQ(get_clipboard_image_data(*t.db, txt.id).value(), std::nullopt);
  EXPECT_EQ(get_clipboard_image_data(*t.db, 99999).value(), std::nullopt);
  const std::optional<ClipboardItem> full = get_clipboard_item_by_id(*t.db, pic.id).value();
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->has_image);
  EXPECT_EQ(full->image_data, "data:image/png;base64,AA==");
}

TEST_F(ClipboardStore, ATextOfExactlyTheCapIsMarkedCut) {
  at(14, 9, 0, 0);
  struct Case {
    const char* hash;
    const char* category;
    uint64_t chars;
    bool picture;
    bool truncated;
  };
  const Case cases[] = {
      {"cut", "text", kMaxClipboardChars, false, true},
      {"cut-code", "code", kMaxClipboardChars, false, true},
      {"whole", "text", kMaxClipboardChars - 1, false, false},
      {"short", "link", 12, false, false},
      // 250 x 200 pixels: a picture's count is its size, never a cut.
      {"picture", "image", 250 * 200, true, false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> data =
        c.picture ? std::optional<std::string>("data:image/png;base64,AA==") : std::nullopt;
    ASSERT_TRUE(upsert_clipboard_item(*t.db, c.hash, c.category, "x", data, c.chars).ok());
  }
  for (const Case& c : cases) {
    EXPECT_EQ(by_hash(c.hash).truncated, c.truncated) << c.hash;
    const std::optional<ClipboardItem> full = get_clipboard_item_by_id(*t.db, by_hash(c.hash).id).value();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->truncated, c.truncated) << c.hash;
  }
}

TEST_F(ClipboardStore, PoisonedLockFailsEveryOperationWithItsText) {
  t.poison();
  EXPECT_EQ(upsert_clipboard_item(*t.db, "h", "text", "x", std::nullopt, 1).error(), kPoisonedLock);
  EXPECT_EQ(get_clipboard_state(*t.db, false).error(), kPoisonedLock);
  EXPECT_EQ(get_clipboard_image_data(*t.db, 1).error(), kPoisonedLock);
  EXPECT_EQ(toggle_clipboard_pin(*t.db, 1).error(), kPoisonedLock);
  EXPECT_EQ(clear_clipboard_items(*t.db, false).error(), kPoisonedLock);
}

TEST(ClipboardModels, SerialiseWithTheirKeysInOrder) {
  ClipboardStatePayload s;
  s.items.push_back({5, "h_1", "image", "cap", std::nullopt, 12, 3, true, "c", "u", true});
  s.items.push_back({6, "h_2", "text", "t", std::nullopt, 1, 1, false, "c", "u", false, true});
  s.total_count = 2;
  s.today_count = 1;
  s.pinned_count = 1;
  s.categories.push_back({"image", 1});
  s.paused = true;
  EXPECT_EQ(Json(s).dump(),
            R"({"items":[{"id":5,"contentHash":"h_1","category":"image","content":"cap",)"
            R"("imageData":"/clipboard-images/5.png","charCount":12,"copyCount":3,"pinned":true,"createdAt":"c",)"
            R"("updatedAt":"u","truncated":false},{"id":6,"contentHash":"h_2","category":"text","content":"t",)"
            R"("imageData":null,"charCount":1,"copyCount":1,"pinned":false,"createdAt":"c",)"
            R"("updatedAt":"u","truncated":true}],"totalCount":2,"todayCount":1,"pinnedCount":1,)"
            R"("categories":[{"category":"image","count":1}],"paused":true})");
}

}  // namespace
}  // namespace kittora
