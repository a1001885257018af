#include "commands/clipboard_images.h"

#include <gtest/gtest.h>

#include "clipboard_watch/capture.h"
#include "clipboard_watch/fake/fakes.h"
#include "clipboard_watch/image.h"
#include "db/clipboard_store.h"
#include "db/database.h"
#include "db/picture_reader.h"
#include "models/clipboard.h"

namespace kittora {
namespace {

class ClipboardImages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.db);
    Result<std::unique_ptr<ClipboardPictureReader>> opened =
        ClipboardPictureReader::open(t.dir / "kittora.db");
    ASSERT_TRUE(opened.ok()) << opened.error();
    pictures = std::move(opened).value();
  }

  // Stores a row and returns its id.
  int64_t store(const std::string& hash, const std::string& category,
                const std::optional<std::string>& data) {
    EXPECT_TRUE(upsert_clipboard_item(*t.db, hash, category, "caption " + hash, data, 1).ok());
    const ClipboardStatePayload state = get_clipboard_state(*t.db, false).value();
    for (const ClipboardItem& item : state.items) {
      if (item.content_hash == hash) return item.id;
    }
    ADD_FAILURE() << "no row " << hash;
    return 0;
  }

  fake::TempDatabase t;
  std::unique_ptr<ClipboardPictureReader> pictures;
};

TEST_F(ClipboardImages, ServesTheStoredPngUntilTheRowIsDeleted) {
  RgbaImage img{3, 2, std::vector<uint8_t>(24, 200)};
  const std::string png = encode_png(img).value();
  const int64_t id = store("pic", "image", png_data_url(png));

  const std::string path = clipboard_image_path(id);
  ASSERT_TRUE(is_clipboard_image_request(path));
  const app_uri::Resource served = serve_clipboard_image(*pictures, path);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, "image/png");
  EXPECT_EQ(served.body, png);

  ASSERT_TRUE(delete_clipboard_item(*t.db, id).ok());
  const app_uri::Resource gone = serve_clipboard_image(*pictures, path);
  EXPECT_EQ(gone.status, 404);
  EXPECT_TRUE(gone.body.empty());
}

TEST_F(ClipboardImages, RowsWithoutAUsablePictureAreNotFound) {
  const int64_t text = store("txt", "text", std::nullopt);
  const int64_t broken = store("bad", "image", std::string("data:image/png;base64,@@@@"));
  for (int64_t id : {text, broken, int64_t{987654}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(serve_clipboard_image(*pictures, clipboard_image_path(id)).status, 404);
  }
}

TEST_F(ClipboardImages, OnlyPlainIdsNameARow) {
  const int64_t id = store("pic", "image", png_data_url(encode_png({1, 1, {1, 2, 3, 4}}).value()));
  ASSERT_EQ(id, 1);  // the first row of a fresh table
  EXPECT_EQ(clipboard_image_id("/clipboard-images/1.png"), 1);
  EXPECT_EQ(clipboard_image_id("/clipboard-images/9007199254740993.png"), 9007199254740993);
  // Each of these must fail without reaching another row or file.
  for (const char* path : {"/clipboard-images/01.png", "/clipboard-images/+1.png",
                           "/clipboard-images/-1.png", "/clipboard-images/1", "/clipboard-images/.png",
                           "/clipboard-images/1.png/x", "/clipboard-images/../index.html",
                           "/clipboard-images/%31.png", "/clipboard-images/1%2Epng",
                           "/clipboard-images/1.png%00", "/clipboard-images/1 .png",
                           "/clipboard-images/99999999999999999999.png", "/clipboard-images/",
                           "/index.html", "/clipboard-images1.png"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(clipboard_image_id(path), std::nullopt);
    EXPECT_EQ(serve_clipboard_image(*pictures, path).status, 404);
  }
  // Every address the store hands the page is one the shells serve.
  EXPECT_TRUE(is_clipboard_image_request(clipboard_image_path(id)));
  EXPECT_FALSE(is_clipboard_image_request("/index.html"));
  EXPECT_FALSE(is_clipboard_image_request("/assets/clipboard-images/1.png"));
}

TEST_F(ClipboardImages, ReadsWhileTheSharedConnectionIsLockedAndReportsAFailingStore) {
  const int64_t id = store("pic", "image", png_data_url(encode_png({1, 1, {1, 2, 3, 4}}).value()));
  // A command holding the store's lock does not keep the picture from being served.
  const Status served = t.db->with_lock([&](sqlite3*) -> Status {
    return serve_clipboard_image(*pictures, clipboard_image_path(id)).status == 200
               ? Status{}
               : Status{Error{"not served"}};
  });
  EXPECT_TRUE(served.ok()) << served.error();

  ASSERT_TRUE(t.db->with_lock([](sqlite3* conn) -> Status {
                    return sqlite3_exec(conn, "DROP TABLE clipboard_items", nullptr, nullptr,
                                        nullptr) == SQLITE_OK
                               ? Status{}
                               : Status{Error{sqlite_error(conn)}};
                  })
                  .ok());
  EXPECT_EQ(serve_clipboard_image(*pictures, clipboard_image_path(id)).status, 500);
}

}  // namespace
}  // namespace kittora
