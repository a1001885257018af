#include "extensions/avatars.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/utf8.h"
#include "extensions/files.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A sparse file of `size` bytes (no disk space for the big ones).
void write_sized(const fs::path& file, uint64_t size) {
  write(file, "");
  ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(size)), 0);
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Avatars : public ::testing::Test {
 protected:
  fs::path avatars() const { return data.path() / "custom_avatars"; }
  kittora::testing::TempDir data;
  kittora::testing::TempDir src;
};

TEST(Base64, EncodesTheStandardAlphabetWithPadding) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  EXPECT_EQ(encode_base64(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

TEST_F(Avatars, ExtensionDecidesTypeAndStoredExtension) {
  struct Case {
    std::string file;
    std::string error;        // empty: imported
    std::string stored;       // file name in custom_avatars/
    std::string url_prefix;
  };
  const std::vector<Case> cases = {
      {"Cat.PNG", "", "Cat.png", "data:image/png;base64,"},
      {"a.gif", "", "a.gif", "data:image/gif;base64,"},
      {"b.JpG", "", "b.jpg", "data:image/jpeg;base64,"},
      {"c.jpeg", "", "c.jpeg", "data:image/jpeg;base64,"},
      {"d.webp", "", "d.webp", "data:image/webp;base64,"},
      {"e.bmp", "请选择 PNG / GIF / WebP / JPG 动漫图片", "", ""},
      {"noextension", "不支持的图片格式", "", ""},
      {std::string("bad.\xff\xfe"), "不支持的图片格式", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(avatars());
    write(src.path() / c.file, "abc");
    auto r = import_custom_avatar_image(data.path(), src.path() / c.file, std::nullopt);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      EXPECT_FALSE(fs::exists(avatars()));
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(files_in(avatars()), std::vector<std::string>{c.stored});
    EXPECT_EQ(r.value().data_url, c.url_prefix + "YWJj");
    EXPECT_EQ(r.value().id, "custom_img_" + fs::path(c.stored).stem().string());
  }
}

TEST_F(Avatars, SizeIsCheckedBeforeReadingAndOnlyRegularFilesAreRead) {
  write_sized(src.path() / "exact.png", kMaxAvatarBytes);
  write_sized(src.path() / "over.png", kMaxAvatarBytes + 1);
  auto exact = import_custom_avatar_image(data.path(), src.path() / "exact.png", std::nullopt);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(fs::file_size(avatars() / "exact.png"), kMaxAvatarBytes);

  auto over = import_custom_avatar_image(data.path(), src.path() / "over.png", std::nullopt);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "图片超过 8MB，请压缩后再导入");

  ASSERT_EQ(mkfifo((src.path() / "pipe.png").c_str(), 0600), 0);  // opening it would block
  auto pipe = import_custom_avatar_image(data.path(), src.path() / "pipe.png", std::nullopt);
  ASSERT_FALSE(pipe.ok());
  EXPECT_EQ(pipe.error(), "读取图片失败: 不是普通文件");

  auto missing = import_custom_avatar_image(data.path(), src.path() / "gone.png", std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "读取图片失败: No such file or directory");
  EXPECT_EQ(files_in(avatars()), std::vector<std::string>{"exact.png"});
}

TEST(AvatarNames, Cleaning) {
  const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Nimbi", "Nimbi"},
      {"  padded  ", "padded"},
      {"a\"*/:<>?\\|b", "ab"},
      {"\"*/:<>?\\|", "自定义动漫形象"},
      {thirty, "一二三四五六七八九十一二三四五六七八九十一二三四"},
      {"a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z", "abcdefghijklmnopqrstuvwx"},
      {std::string("ni\0mb\ti\x7f", 9), "nimbi"},
      {"\x1b[31mred", "[31mred"},
      {"   ", "自定义动漫形象"},
      {"x                       y", "x"},  // cut to 24, then trimmed
      {"\xff\xfe", "自定义动漫形象"},
      // Names of dots only would be the files "..png" and "...png".
      {".", "自定义动漫形象"},
      {"..", "自定义动漫形象"},
      {" ... ", "自定义动漫形象"},
      {"../..", "自定义动漫形象"},
      {"..a", "..a"},
      // Format characters: a right-to-left override that shows "exe.png"
      // as "gnp.exe", isolates, zero-width characters, a byte order mark.
      {"\u202Egnp.exe", "gnp.exe"},
      {"a\u2066b\u2069c\u200Fd\u061C", "abcd"},
      {"zero\u200Bwidth\u200D", "zerowidth"},
      {"\uFEFFbom", "bom"},
      {"tag\U000E0041", "tag"},
      {"\u202E", "自定义动漫形象"},
  };
  for (const auto& [raw, cleaned] : cases) {
    SCOPED_TRACE(raw);
    const std::string name = clean_avatar_name(raw);
    EXPECT_EQ(name, cleaned);
    EXPECT_TRUE(utf8_decode(name).has_value());
  }
}

TEST_F(Avatars, NameComesFromDisplayNameThenStem) {
  write(src.path() / "stem name.png", "1");
  auto spaces = import_custom_avatar_image(data.path(), src.path() / "stem name.png", "   ");
  ASSERT_TRUE(spaces.ok());
  EXPECT_EQ(spaces.value().name, "stem name");
  auto forbidden = import_custom_avatar_image(data.path(), src.path() / "stem name.png", "<>|");
  ASSERT_TRUE(forbidden.ok());
  EXPECT_EQ(forbidden.value().id, "custom_img_自定义动漫形象");
  auto climbing = import_custom_avatar_image(data.path(), src.path() / "stem name.png", "../../evil");
  ASSERT_TRUE(climbing.ok());
  EXPECT_EQ(climbing.value().name, "....evil");
  EXPECT_EQ(files_in(avatars()),
            (std::vector<std::string>{"....evil.png", "stem name.png", "自定义动漫形象.png"}));
  EXPECT_EQ(files_in(data.path()), std::vector<std::string>{"custom_avatars"});
}

TEST_F(Avatars, SameNameReplacesAcrossImportsAndRemovalTakesEveryExtension) {
  write(src.path() / "one.png", "first");
  write(src.path() / "two.png", "second");
  write(src.path() / "three.gif", "third");
  ASSERT_TRUE(import_custom_avatar_image(data.path(), src.path() / "one.png", "Mimi").ok());
  ASSERT_TRUE(import_custom_avatar_image(data.path(), src.path() / "two.png", "Mimi").ok());
  ASSERT_TRUE(import_custom_avatar_image(data.path(), src.path() / "three.gif", "Mimi").ok());
  write(avatars() / "Other.webp", "o");
  EXPECT_EQ(files_in(avatars()), (std::vector<std::string>{"Mimi.gif", "Mimi.png", "Other.webp"}));

  auto listed = list_custom_avatars(data.path()).value();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "custom_img_Mimi");
  EXPECT_EQ(listed[1].id, "custom_img_Mimi");
  std::set<std::string> urls{listed[0].data_url, listed[1].data_url};
  EXPECT_EQ(urls, (std::set<std::string>{"data:image/png;base64," + encode_base64("second"),
                                         "data:image/gif;base64," + encode_base64("third")}));

  EXPECT_TRUE(remove_custom_avatar(data.path(), "custom_img_Mimi").ok());
  EXPECT_EQ(files_in(avatars()), std::vector<std::string>{"Other.webp"});
  EXPECT_TRUE(remove_custom_avatar(data.path(), "Other").ok());  // no prefix: the whole id
  EXPECT_TRUE(files_in(avatars()).empty());
  EXPECT_TRUE(remove_custom_avatar(data.path(), "custom_img_nothing").ok());
}

TEST_F(Avatars, ListingSkipsWhatDoesNotQualifyAndSortsByBytes) {
  write(avatars() / "b.png", "b");
  write(avatars() / "B.JPG", "B");
  write(avatars() / "a.gif", "a");
  write(avatars() / "猫.webp", "c");
  write(avatars() / "notes.txt", "t");
  write(avatars() / ".png", "hidden, no extension");
  write(avatars() / std::string("\xff.png"), "bad stem");
  write_sized(avatars() / "huge.png", kMaxAvatarBytes + 1);
  ASSERT_EQ(mkfifo((avatars() / "pipe.png").c_str(), 0600), 0);
  fs::create_directories(avatars() / "dir.png");
  auto listed = list_custom_avatars(data.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> names;
  for (const auto& i : listed.value()) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b", "猫"}));
  EXPECT_EQ(listed.value()[0].data_url, "data:image/jpeg;base64,Qg==");
  EXPECT_TRUE(list_custom_avatars(src.path() / "absent").value().empty());
}

// A link in the folder or picked for import is never followed, whatever it
// points to: a picture inside the folder, a file elsewhere, a folder, nothing.
TEST_F(Avatars, LinksAreNeitherListedNorImportedNorRemoved) {
  write(src.path() / "secret.txt", "not a picture");
  write(avatars() / "real.png", "real");
  fs::create_directories(src.path() / "folder");
  const std::vector<std::pair<std::string, fs::path>> links = {
      {"leak", src.path() / "secret.txt"},
      {"again", avatars() / "real.png"},
      {"folder", src.path() / "folder"},
      {"dangling", src.path() / "gone.png"},
  };
  for (const auto& [name, target] : links) {
    fs::create_symlink(target, avatars() / (name + ".png"));
    fs::create_symlink(target, src.path() / (name + ".png"));
  }
  auto listed = list_custom_avatars(data.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0].name, "real");

  for (const auto& [name, target] : links) {
    SCOPED_TRACE(name);
    auto imported = import_custom_avatar_image(data.path(), src.path() / (name + ".png"), "picked " + name);
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error(), "读取图片失败: 不是普通文件");
    EXPECT_FALSE(fs::exists(avatars() / ("picked " + name + ".png")));

    EXPECT_TRUE(remove_custom_avatar(data.path(), "custom_img_" + name).ok());
    EXPECT_TRUE(fs::is_symlink(avatars() / (name + ".png")));
  }
  EXPECT_TRUE(fs::exists(src.path() / "secret.txt"));
  EXPECT_TRUE(fs::exists(avatars() / "real.png"));
}

// The folder: full-size pictures beyond what one answer carries.
TEST_F(Avatars, AListingCarriesAtMost16MiBOfPicturesAndSaysWhichItLeftOut) {
  write_sized(avatars() / "a.png", kMaxAvatarBytes);       // fits: 8 MiB used
  write_sized(avatars() / "b.gif", 4 * 1024 * 1024);       // fits: 12 MiB used
  write_sized(avatars() / "c.webp", kMaxAvatarBytes);      // 4 MiB left: left out
  write(avatars() / "d.jpg", "d");                         // still fits
  write_sized(avatars() / "e.png", kMaxAvatarBytes + 1);  // no picture at all: not listed
  write_sized(avatars() / "f.png", 4 * 1024 * 1024 - 1);   // the rest but one byte
  write(avatars() / "g.png", "gg");                        // one byte too many
  struct Expected {
    std::string name;
    size_t data_bytes;  // 0: left out, with the reason
  };
  const std::vector<Expected> expected = {
      {"a", kMaxAvatarBytes}, {"b", 4 * 1024 * 1024}, {"c", 0}, {"d", 1}, {"f", 4 * 1024 * 1024 - 1}, {"g", 0},
  };
  auto listed = list_custom_avatars(data.path());
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed.value().size(), expected.size());
  uint64_t data_url_chars = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const CustomAvatarImage& image = listed.value()[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(image.name, expected[i].name);
    EXPECT_EQ(image.id, "custom_img_" + expected[i].name);
    const Json j = to_json(image);
    if (expected[i].data_bytes == 0) {
      EXPECT_EQ(image.data_url, "");
      EXPECT_EQ(j.at("skipped"), "本次列表已满（一次最多载入 16 MB 图片），这张图片未载入");
    } else {
      const size_t comma = image.data_url.find(',');
      EXPECT_EQ(image.data_url.size() - comma - 1, (expected[i].data_bytes + 2) / 3 * 4);
      EXPECT_FALSE(j.contains("skipped"));
    }
    EXPECT_EQ(j.at("dataUrl"), image.data_url);
    data_url_chars += image.data_url.size();
  }
  EXPECT_LE(data_url_chars, kMaxAvatarListingBytes / 3 * 4 + 1000);
}

// Sets or clears the immutable flag (no unlink, even for root); false when
// the file system or the user's rights do not allow it.
bool set_immutable(const fs::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST_F(Avatars, AFileThatCannotBeRemovedIsReportedAndTheOthersStillGo) {
  write(src.path() / "one.png", "first");
  write(src.path() / "two.gif", "second");
  ASSERT_TRUE(import_custom_avatar_image(data.path(), src.path() / "one.png", "Mimi").ok());
  ASSERT_TRUE(import_custom_avatar_image(data.path(), src.path() / "two.gif", "Mimi").ok());
  const fs::path stuck = avatars() / "Mimi.png";
  const bool immutable = set_immutable(stuck, true);
  // Without that flag, a folder without write rights keeps its files from a non-root user.
  if (!immutable) fs::permissions(avatars(), fs::perms::owner_read | fs::perms::owner_exec);
  if (!immutable && ::access(avatars().c_str(), W_OK) == 0) GTEST_SKIP() << "no way to make a file stay here";

  const Status removed = remove_custom_avatar(data.path(), "custom_img_Mimi");
  if (immutable) set_immutable(stuck, false);
  fs::permissions(avatars(), fs::perms::owner_all);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), immutable ? "Operation not permitted" : "Permission denied");
  EXPECT_TRUE(fs::exists(stuck));
  if (immutable) EXPECT_FALSE(fs::exists(avatars() / "Mimi.gif"));
}

// The buffer is as large as the file, however high the limit.
TEST(BoundedRead, HoldsWhatTheFileHoldsUnderAHugeLimit) {
  kittora::testing::TempDir dir;
  write(dir.path() / "small.json", "{\"a\":1}");
  const BoundedRead read = read_regular_file(dir.path() / "small.json", uint64_t{1} << 50);
  ASSERT_TRUE(read.ok) << read.failure.text;
  EXPECT_EQ(read.bytes, "{\"a\":1}");
  EXPECT_LT(read.bytes.capacity(), size_t{1} << 20);
}

TEST(Utf8, ValidAgreesWithDecode) {
  for (const std::string text : {std::string("plain"), std::string("喵 🐱"), std::string("\xC0\x80"),
                                 std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"),
                                 std::string("cut \xE5\x96"), std::string()}) {
    EXPECT_EQ(is_well_formed_utf8(text), utf8_decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace kittora
