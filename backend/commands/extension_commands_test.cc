#include "commands/extension_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "clipboard_watch/fake/fakes.h"
#include "commands/command_table.h"
#include "extensions/avatars.h"
#include "extensions/packs.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;

class ExtensionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_extension_commands(table, data.path(), events,
                                [this](const std::string& p) { return chosen.count(p) > 0; });
    pack_file = (src.path() / "pack.json").string();
    std::ofstream(pack_file) << sample_json();
    picture = (src.path() / "pic.png").string();
    std::ofstream(picture) << "png";
  }
  static std::string sample_json() {
    CommandTable t;
    fake::RecordingEvents e;
    register_extension_commands(t, "/nonexistent", e, [](const std::string&) { return false; });
    return t.call("get_pack_template_json", Json::object()).value().get<std::string>();
  }

  kittora::testing::TempDir data;
  kittora::testing::TempDir src;
  std::set<std::string> chosen;
  fake::RecordingEvents events;
  CommandTable table;
  std::string pack_file;
  std::string picture;
};

TEST_F(ExtensionCommands, ImportsOnlyFilesTheUserPicked) {
  for (const auto& [cmd, args] : std::vector<std::pair<const char*, Json>>{
           {"import_custom_pack", {{"filePath", pack_file}}},
           {"import_custom_avatar_image", {{"filePath", picture}, {"displayName", nullptr}}}}) {
    SCOPED_TRACE(cmd);
    Result<Json> refused = table.call(cmd, args);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "只能读写本次运行中在对话框里选择的文件");
  }
  EXPECT_EQ(events.count("packs-updated"), 0u);
  EXPECT_FALSE(fs::exists(data.path() / "packs"));
  EXPECT_FALSE(fs::exists(data.path() / "custom_avatars"));
}

TEST_F(ExtensionCommands, RoundTripAnnouncesEveryChange) {
  chosen = {pack_file, picture};
  Result<Json> pack = table.call("import_custom_pack", {{"filePath", pack_file}});
  ASSERT_TRUE(pack.ok()) << pack.error();
  EXPECT_EQ(pack.value()["packId"], "my_custom_pack_01");
  EXPECT_EQ(table.call("list_custom_packs", Json::object()).value(), Json::array({pack.value()}));

  // displayName may be left out.
  Result<Json> image = table.call("import_custom_avatar_image", {{"filePath", picture}});
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image.value().dump(), R"({"id":"custom_img_pic","name":"pic","dataUrl":"data:image/png;base64,cG5n"})");
  EXPECT_EQ(table.call("list_custom_avatars", Json::object()).value(), Json::array({image.value()}));

  EXPECT_EQ(table.call("remove_custom_pack", {{"packId", "my_custom_pack_01"}}).value(), Json(nullptr));
  EXPECT_EQ(table.call("remove_custom_avatar", {{"id", "custom_img_pic"}}).value(), Json(nullptr));
  EXPECT_EQ(table.call("list_custom_packs", Json::object()).value(), Json::array());
  EXPECT_EQ(table.call("list_custom_avatars", Json::object()).value(), Json::array());
  EXPECT_EQ(events.count("packs-updated"), 4u);
}

TEST_F(ExtensionCommands, FailedImportAnnouncesNothing) {
  chosen = {picture};
  fs::rename(picture, src.path() / "gone.png");
  EXPECT_FALSE(table.call("import_custom_avatar_image", {{"filePath", picture}}).ok());
  EXPECT_EQ(events.count("packs-updated"), 0u);
}

// A sparse file of `size` bytes: no disk space, and never read when it does not fit.
void write_sized(const fs::path& file, uint64_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).flush();
  fs::resize_file(file, size);
}

// Full folders: 30 pictures of 8 MiB, 20 packs of 4 MB. Each answer keeps
// its shape (an array of the usual records) and its size stays bounded;
// what does not fit is there by name with `skipped`.
TEST_F(ExtensionCommands, ListingsOfFullFoldersStayBounded) {
  for (int i = 0; i < 30; ++i) {
    write_sized(data.path() / "custom_avatars" / ("pic" + std::to_string(10 + i) + ".png"), kMaxAvatarBytes);
  }
  Result<Json> avatars = table.call("list_custom_avatars", Json::object());
  ASSERT_TRUE(avatars.ok()) << avatars.error();
  ASSERT_EQ(avatars.value().size(), 30u);
  size_t skipped = 0;
  for (const Json& a : avatars.value()) {
    EXPECT_TRUE(a.at("id").is_string() && a.at("name").is_string() && a.at("dataUrl").is_string());
    skipped += a.contains("skipped");
  }
  EXPECT_EQ(skipped, 28u);
  EXPECT_LT(avatars.value().dump().size(), kMaxAvatarListingBytes / 3 * 4 + 30 * 200);

  const std::string long_desc(3'900'000, 'd');
  for (int i = 0; i < 20; ++i) {
    const fs::path file = data.path() / "packs" / ("pack" + std::to_string(10 + i) + ".json");
    if (i >= 2) {
      write_sized(file, 4'000'000);
      continue;
    }
    fs::create_directories(file.parent_path());
    Json pack = Json::parse(sample_json());
    pack["packId"] = "pack" + std::to_string(10 + i);
    pack["items"][0]["desc"] = long_desc;
    std::ofstream(file) << pack.dump(2);
  }
  Result<Json> packs = table.call("list_custom_packs", Json::object());
  ASSERT_TRUE(packs.ok()) << packs.error();
  ASSERT_EQ(packs.value().size(), 20u);
  skipped = 0;
  for (const Json& p : packs.value()) {
    EXPECT_TRUE(p.at("packId").is_string() && p.at("items").is_array());
    skipped += p.contains("skipped");
  }
  EXPECT_EQ(skipped, 18u);
  EXPECT_LT(packs.value().dump().size(), kMaxPackListingBytes + 20 * 300);
}

}  // namespace
}  // namespace kittora
