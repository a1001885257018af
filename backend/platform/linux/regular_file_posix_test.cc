#include "core/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/test_support.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;

// The kind is judged on what was opened, never on a link's target, and
// opening a pipe (no writer) does not block.
TEST(RegularFile, OpensOnlyARegularFileItself) {
  kittora::testing::TempDir dir;
  std::ofstream(dir.path() / "plain") << "12345";
  fs::create_symlink(dir.path() / "plain", dir.path() / "link");
  fs::create_directories(dir.path() / "folder");
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    RegularFile::Refusal refusal;
    std::string error_text;
  };
  const std::vector<Case> cases = {
      {dir.path() / "plain", RegularFile::Refusal::kNone, ""},
      {dir.path() / "link", RegularFile::Refusal::kNotRegular, ""},
      {dir.path() / "folder", RegularFile::Refusal::kNotRegular, ""},
      {dir.path() / "pipe", RegularFile::Refusal::kNotRegular, ""},
      {"/dev/null", RegularFile::Refusal::kNotRegular, ""},
      {dir.path() / "gone", RegularFile::Refusal::kSystem, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    RegularFile file = RegularFile::open(c.path);
    EXPECT_EQ(file.refusal(), c.refusal);
    EXPECT_EQ(file.error_text(), c.error_text);
    char buf[16];
    if (c.refusal == RegularFile::Refusal::kNone) {
      EXPECT_EQ(file.size(), 5u);
      EXPECT_EQ(file.read(buf, sizeof buf), std::optional<size_t>(5));
      EXPECT_EQ(std::string(buf, 5), "12345");
      EXPECT_EQ(file.read(buf, sizeof buf), std::optional<size_t>(0));
    } else {
      EXPECT_EQ(file.read(buf, sizeof buf), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace kittora
