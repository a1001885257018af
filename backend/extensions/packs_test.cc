#include "extensions/packs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/test_support.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kItems =
    R"([{"id":"x","name":"n","desc":"d","category":"outfit",)"
    R"("primaryColor":"#111111","secondaryColor":"#222222","accentColor":"#333333"}])";

// A pack with `id`, its items and what follows "version".
std::string pack_text(const std::string& id, const std::string& items = kItems,
                      const std::string& extra = R"(,"apiVersion":3)") {
  return R"({"packId":)" + Json(id).dump() + R"(,"packName":"P","author":"A","version":"1")" + extra +
         R"(,"items":)" + items + "}";
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Packs : public ::testing::Test {
 protected:
  Result<WardrobePack> import(const std::string& text) {
    write(src.path() / "in.json", text);
    return import_pack_from_file(data.path(), src.path() / "in.json");
  }
  kittora::testing::TempDir data;
  kittora::testing::TempDir src;
};

struct ImportCase {
  const char* label;
  std::string text;
  std::string error_prefix;  // empty: the import succeeds
  std::string stored_file;   // file expected in packs/ on success
};

TEST_F(Packs, ImportCases) {
  const std::string no_accent =
      R"([{"id":"x","name":"n","desc":"d","category":"outfit","primaryColor":"#1","secondaryColor":"#2"}])";
  const std::vector<ImportCase> cases = {
      {"blank id", pack_text("   "), "扩展包缺少有效的 packId", ""},
      {"chinese id", pack_text("我的衣橱"), "packId 仅支持英文字母、数字、下划线或短横线", ""},
      {"slash and space", pack_text("a b/c"), "", "abc.json"},
      {"climbing id", pack_text("../x"), "", "x.json"},
      {"no apiVersion", pack_text("plain", kItems, ""), "", "plain.json"},
      {"empty items", pack_text("empty", "[]"), "扩展包中没有任何形象或服装条目", ""},
      {"item without accentColor", pack_text("noaccent", no_accent), "扩展包 JSON 格式不正确: ", ""},
      {"not json", "{oops", "扩展包 JSON 格式不正确: ", ""},
      {"apiVersion negative", pack_text("neg", "[]", R"(,"apiVersion":-1)"), "扩展包 JSON 格式不正确: ", ""},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(data.path() / "packs");
    Result<WardrobePack> r = import(c.text);
    if (!c.error_prefix.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
      if (c.error_prefix.back() == ' ') {
        EXPECT_GT(r.error().size(), c.error_prefix.size());  // the parser's text follows
      }
      EXPECT_TRUE(files_in(data.path() / "packs").empty());
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().api_version, c.text.find("apiVersion") == std::string::npos ? 1u : 3u);
    EXPECT_EQ(files_in(data.path() / "packs"), std::vector<std::string>{c.stored_file});
    EXPECT_TRUE(files_in(data.path()).size() == 1);  // nothing written beside packs/
  }
}

TEST_F(Packs, StoredFileIsTheReserialisedPackWithNullsAndDefaultApiVersion) {
  const std::string input =
      R"({"items":[{"badge":"b","accentColor":"#3","secondaryColor":"#2","primaryColor":"#1","category":"c",)"
      R"("desc":"d","name":"n","id":"i","unknown":1}],"version":"v","author":"a","packName":"p","packId":"a b/c","extra":true})";
  Result<WardrobePack> r = import(input);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().pack_id, "a b/c");  // returned and listed unchanged
  EXPECT_EQ(r.value().api_version, 1u);
  const std::string expected = R"({
  "packId": "a b/c",
  "packName": "p",
  "author": "a",
  "version": "v",
  "apiVersion": 1,
  "items": [
    {
      "id": "i",
      "name": "n",
      "desc": "d",
      "category": "c",
      "primaryColor": "#1",
      "secondaryColor": "#2",
      "accentColor": "#3",
      "hairColor": null,
      "eyeColor": null,
      "earStyle": null,
      "outfitStyle": null,
      "badge": "b"
    }
  ]
})";
  EXPECT_EQ(read(data.path() / "packs" / "abc.json"), expected);
  auto listed = list_packs(data.path());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(to_json(listed.value()[0]), to_json(r.value()));
}

TEST_F(Packs, UnreadableSourcesAreRefusedWithoutReading) {
  Result<WardrobePack> missing = import_pack_from_file(data.path(), src.path() / "nope.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "无法读取扩展包文件: No such file or directory");

  const fs::path fifo = src.path() / "pipe.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Result<WardrobePack> piped = import_pack_from_file(data.path(), fifo);  // would block if opened
  ASSERT_FALSE(piped.ok());
  EXPECT_EQ(piped.error(), "无法读取扩展包文件: 不是普通文件");

  Result<WardrobePack> latin1 = import(pack_text("x").replace(pack_text("x").find("\"P\""), 3, "\"\xE9\""));
  ASSERT_FALSE(latin1.ok());
  EXPECT_EQ(latin1.error().rfind("无法读取扩展包文件: ", 0), 0u);
}

TEST_F(Packs, ListingSkipsOtherExtensionsAndBadFilesAndSortsByBytes) {
  const fs::path dir = data.path() / "packs";
  write(dir / "b.json", pack_text("b"));
  write(dir / "cap_a.json", pack_text("A"));
  write(dir / "small_a.json", pack_text("a"));
  write(dir / "upper.JSON", pack_text("upper"));
  write(dir / "broken.json", "{\"packId\":");
  write(dir / "partial.json", pack_text("p", "[]").substr(0, 40));
  write(dir / "wrongshape.json", R"({"packId":"w"})");
  write(dir / "notes.txt", pack_text("txt"));
  ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);  // never opened
  fs::create_directories(dir / "folder.json");
  auto listed = list_packs(data.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> ids;
  for (const WardrobePack& p : listed.value()) ids.push_back(p.pack_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_TRUE(list_packs(src.path() / "absent").value().empty());
}

TEST_F(Packs, RemovalStaysInsideThePacksFolder) {
  write(data.path() / "x.json", "outside");
  write(data.path() / "packs" / "x.json", pack_text("x"));
  write(data.path() / "packs" / "keep.json", pack_text("keep"));
  EXPECT_TRUE(remove_pack(data.path(), "../x").ok());
  EXPECT_TRUE(fs::exists(data.path() / "x.json"));
  EXPECT_EQ(files_in(data.path() / "packs"), std::vector<std::string>{"keep.json"});
  EXPECT_TRUE(remove_pack(data.path(), "x").ok());  // already gone: still a success
}

TEST_F(Packs, ImportReplacesInOneRenameAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(import(pack_text("same")).ok());
  ASSERT_TRUE(import(pack_text("s a m e")).ok());
  EXPECT_EQ(files_in(data.path() / "packs"), std::vector<std::string>{"same.json"});
  EXPECT_EQ(list_packs(data.path()).value().at(0).pack_id, "s a m e");
}

TEST(PackTemplate, IsTheSamplePackVerbatim) {
  const std::string expected = R"({
  "packId": "my_custom_pack_01",
  "packName": "我的自定义甜品衣橱包",
  "author": "Kittora玩家",
  "version": "1.0.0",
  "apiVersion": 1,
  "items": [
    {
      "id": "custom_fox_nimbi",
      "name": "樱花小狐狸Nimbi",
      "desc": "通过 JSON 扩展包导入的自定义形象示例",
      "category": "character",
      "primaryColor": "#FFB7C5",
      "secondaryColor": "#FF85A2",
      "accentColor": "#FFF2F6",
      "hairColor": "#F2A2B4",
      "eyeColor": "#E06C9F",
      "earStyle": "shiba",
      "outfitStyle": null,
      "badge": "扩展包"
    },
    {
      "id": "custom_lemon_sailor",
      "name": "柠檬气泡水手服",
      "desc": "夏日清新鹅黄配色水手服（自定义服装示例）",
      "category": "outfit",
      "primaryColor": "#FFF0A6",
      "secondaryColor": "#F6C445",
      "accentColor": "#FF8FA8",
      "hairColor": null,
      "eyeColor": null,
      "earStyle": null,
      "outfitStyle": "sailor",
      "badge": "扩展包"
    }
  ]
})";
  EXPECT_EQ(sample_pack_template_json(), expected);
  // The template imports as it stands.
  EXPECT_TRUE(parse_pack(expected).ok());
}

}  // namespace
}  // namespace kittora
