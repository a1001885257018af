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
  // 20,000 bare items: 2.1 MB to read, over 4 MiB once stored with every
  // key on its own indented line.
  std::string many_items = "[";
  for (int i = 0; i < 20'000; ++i) {
    if (i > 0) many_items += ",";
    many_items += R"({"id":"x","name":"n","desc":"d","category":"o","primaryColor":"#1","secondaryColor":"#2","accentColor":"#3"})";
  }
  many_items += "]";
  ASSERT_LT(many_items.size(), kMaxPackFileBytes);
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
      {"stored form over the file limit", pack_text("many", many_items), "扩展包保存后超过 4 MB，请减少条目后再导入", ""},
      // The longest name the file system takes, ".json" included.
      {"id of 250 characters", pack_text(std::string(250, 'p')), "", std::string(250, 'p') + ".json"},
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

// A link in the folder or picked for import is never followed, whatever it
// points to: a pack inside the folder, a pack elsewhere, a folder, nothing.
TEST_F(Packs, LinksAreNeitherListedNorImportedNorRemoved) {
  const fs::path dir = data.path() / "packs";
  write(dir / "real.json", pack_text("real"));
  write(src.path() / "elsewhere.json", pack_text("elsewhere"));
  fs::create_directories(src.path() / "folder");
  const std::vector<std::pair<std::string, fs::path>> links = {
      {"leak", src.path() / "elsewhere.json"},
      {"again", dir / "real.json"},
      {"folder", src.path() / "folder"},
      {"dangling", src.path() / "gone.json"},
  };
  for (const auto& [name, target] : links) {
    fs::create_symlink(target, dir / (name + ".json"));
    fs::create_symlink(target, src.path() / (name + "-link.json"));
  }
  auto listed = list_packs(data.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0].pack_id, "real");

  for (const auto& [name, target] : links) {
    SCOPED_TRACE(name);
    Result<WardrobePack> imported = import_pack_from_file(data.path(), src.path() / (name + "-link.json"));
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error(), "无法读取扩展包文件: 不是普通文件");

    EXPECT_TRUE(remove_pack(data.path(), name).ok());
    EXPECT_TRUE(fs::is_symlink(dir / (name + ".json")));
  }
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"again.json", "dangling.json", "folder.json", "leak.json",
                                                     "real.json"}));
  EXPECT_TRUE(fs::exists(src.path() / "elsewhere.json"));
}

// Packs of nearly 4 MB each beyond what one answer carries: those that do not
// fit are listed by their file's name with the reason, and never read.
TEST_F(Packs, AListingReadsAtMost8MiBOfPacksAndSaysWhichItLeftOut) {
  const fs::path dir = data.path() / "packs";
  const std::string long_desc(3'900'000, 'd');
  const std::string big_items = R"([{"id":"x","name":"n","desc":")" + long_desc +
                                R"(","category":"o","primaryColor":"#1","secondaryColor":"#2","accentColor":"#3"}])";
  write(dir / "a.json", pack_text("A", big_items));  // 3.9 MB used
  write(dir / "b.json", pack_text("B", big_items));  // 7.8 MB used
  write(dir / "c.json", pack_text("C", big_items));  // does not fit
  write(dir / "d.json", pack_text("D"));             // fits in what is left
  write(dir / "e.json", std::string(600'000, ' '));  // fits no more: left out, whatever it holds
  struct Expected {
    std::string pack_id;
    bool skipped;
  };
  const std::vector<Expected> expected = {{"A", false}, {"B", false}, {"D", false}, {"c", true}, {"e", true}};
  auto listed = list_packs(data.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed.value().size(), expected.size());
  size_t answer_bytes = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const WardrobePack& pack = listed.value()[i];
    SCOPED_TRACE(expected[i].pack_id);
    EXPECT_EQ(pack.pack_id, expected[i].pack_id);
    const Json j = to_json(pack);
    answer_bytes += j.dump().size();
    if (expected[i].skipped) {
      EXPECT_EQ(j.at("skipped"), "本次列表已满（一次最多载入 8 MB 扩展包），这个扩展包未载入");
      EXPECT_EQ(j.at("items"), Json::array());
      EXPECT_EQ(j.at("packName"), "");
    } else {
      EXPECT_FALSE(j.contains("skipped"));
      EXPECT_EQ(j.at("items").size(), 1u);
    }
  }
  EXPECT_LE(answer_bytes, kMaxPackListingBytes);
  // Removal takes the id a left-out pack is listed with.
  EXPECT_TRUE(remove_pack(data.path(), "c").ok());
  EXPECT_FALSE(fs::exists(dir / "c.json"));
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
