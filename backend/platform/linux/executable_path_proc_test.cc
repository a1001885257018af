// /proc/self/exe as the kernel reports it after the running file was
// replaced, removed or really named "… (deleted)".
#include "platform/linux/executable_path_proc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/executable_path.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

struct LinkCase {
  const char* name;
  // Makes the folder's files; returns the link text and the running file.
  std::function<std::pair<std::string, fs::path>(const fs::path& dir)> setup;
  const char* expected;  // relative to the folder; empty: an error naming "bin/kittora"
};

TEST(ProgramPath, FromTheLinkOfTheRunningFile) {
  const LinkCase cases[] = {
      {"unchanged file", [](const fs::path& d) {
         touch(d / "kittora");
         return std::pair{(d / "kittora").string(), d / "kittora"};
       }, "kittora"},
      {"replaced in place by an upgrade", [](const fs::path& d) {
         touch(d / "old");  // the unlinked running file stands in for /proc/self/exe
         touch(d / "kittora");
         return std::pair{(d / "kittora").string() + " (deleted)", d / "old"};
       }, "kittora"},
      {"removed", [](const fs::path& d) {
         fs::create_directories(d / "bin");
         touch(d / "old");
         return std::pair{(d / "bin" / "kittora").string() + " (deleted)", d / "old"};
       }, ""},
      {"a folder where the file was", [](const fs::path& d) {
         fs::create_directories(d / "bin" / "kittora");
         touch(d / "old");
         return std::pair{(d / "bin" / "kittora").string() + " (deleted)", d / "old"};
       }, ""},
      {"really named like that", [](const fs::path& d) {
         touch(d / "kittora (deleted)");
         touch(d / "kittora");
         return std::pair{(d / "kittora (deleted)").string(), d / "kittora (deleted)"};
       }, "kittora (deleted)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto [link, running] = c.setup(dir.path());
    auto path = program_path_from_link(link, running);
    if (*c.expected) {
      ASSERT_TRUE(path.ok()) << path.error();
      EXPECT_EQ(path.value(), dir.path() / c.expected);
    } else {
      ASSERT_FALSE(path.ok()) << path.value();
      EXPECT_EQ(path.error(), "程序文件已被移走或删除: " + (dir.path() / "bin" / "kittora").string());
    }
  }
}

TEST(ProgramPath, OfThisTestIsItsOwnFile) {
  auto path = this_program_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(fs::equivalent(path.value(), "/proc/self/exe"));
}

}  // namespace
}  // namespace kittora
