#include "platform/linux/update_platform_linux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "testing/test_support.h"
#include "updater/testing/release_fixture.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;

TEST(LinuxUpdatePlatform, RecognisesProgramsOfThisBuildOnly) {
  testing::TempDir dir;
  LinuxUpdatePlatform platform;
  auto self = platform.executable_path();
  ASSERT_TRUE(self.ok()) << self.error();
  auto own = platform.is_program(self.value());
  ASSERT_TRUE(own.ok());
  EXPECT_TRUE(own.value()) << "this very test binary is a program of this build";

  struct Case {
    const char* name;
    testing::Bytes bytes;
    bool program;
  };
  testing::Bytes wrong_class = testing::elf_program(64);
  wrong_class[4] = wrong_class[4] == 2 ? 1 : 2;
  testing::Bytes relocatable = testing::elf_program(64);
  relocatable[16] = 1;  // ET_REL: an object file, not something to run
  const Case cases[] = {
      {"this build", testing::elf_program(64), true},
      {"another machine", testing::elf_program(64, testing::other_machine()), false},
      {"another class", wrong_class, false},
      {"object file", relocatable, false},
      {"windows program", testing::Bytes{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xff, 0xff, 0, 0, 0xb8, 0, 0, 0}, false},
      {"short", testing::Bytes{0x7f, 'E', 'L', 'F'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_bytes(dir.path() / "f", c.bytes);
    auto r = platform.is_program(dir.path() / "f");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), c.program);
  }
  EXPECT_FALSE(platform.is_program(dir.path() / "missing").ok());
}

TEST(LinuxUpdatePlatform, SpawnReportsAProgramThatCannotStart) {
  testing::TempDir dir;
  LinuxUpdatePlatform platform;
  const fs::path marker = dir.path() / "started";
  const fs::path script = dir.path() / "prog";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  fs::permissions(script, fs::perms(0600));
  Status refused = platform.spawn(script);
  EXPECT_FALSE(refused.ok()) << "a file without execute permission cannot start";
  EXPECT_FALSE(platform.spawn(dir.path() / "missing").ok());

  fs::permissions(script, fs::perms(0700));
  Status started = platform.spawn(script);
  ASSERT_TRUE(started.ok()) << started.error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fs::exists(marker));
}

TEST(LinuxUpdatePlatform, AProgramListedByDpkgIsPackageManaged) {
  testing::TempDir dir;
  const fs::path info = dir.path() / "info";
  const fs::path usr_bin = dir.path() / "usr" / "bin";
  fs::create_directories(info);
  fs::create_directories(usr_bin);
  // A merged /usr: the package lists bin/kittora, which is usr/bin/kittora.
  fs::create_directory_symlink("usr/bin", dir.path() / "bin");
  for (const char* name : {"kittora", "kittora-helper", "other"}) testing::write_bytes(usr_bin / name, testing::Bytes{1});
  auto list = [&](const char* package, const std::vector<fs::path>& files) {
    std::ofstream out(info / (std::string(package) + ".list"));
    out << "/.\n";
    for (const fs::path& f : files) out << f.string() << "\n";
  };
  list("coreutils", {usr_bin / "other"});
  list("kittora", {dir.path() / "bin" / "kittora"});
  {
    std::ofstream out(info / "kittora.md5sums");  // not a file list
    out << "0123 " << (usr_bin / "kittora-helper").string() << "\n";
  }

  struct Case {
    const char* name;
    fs::path program;
    bool managed;
  };
  const Case cases[] = {
      {"listed through the merged /usr link", usr_bin / "kittora", true},
      {"listed as it is", usr_bin / "other", true},
      {"named only in another dpkg file", usr_bin / "kittora-helper", false},
      {"a copy elsewhere", dir.path() / "kittora", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listed_by_dpkg(c.program, info), c.managed) << c.name;
    LinuxUpdatePlatform platform({c.program, info, this_build_elf_target()});
    EXPECT_EQ(platform.package_managed(c.program), c.managed) << c.name;
  }
  EXPECT_FALSE(listed_by_dpkg(usr_bin / "kittora", dir.path() / "no-dpkg-here"));
}

TEST(LinuxUpdatePlatform, SwapOperationsReportTheSystemsReason) {
  testing::TempDir dir;
  LinuxUpdatePlatform platform;
  const fs::path a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c";
  testing::write_bytes(a, testing::Bytes{1, 2});
  testing::write_bytes(b, testing::Bytes{3});
  EXPECT_TRUE(platform.flush_file(a).ok());
  EXPECT_TRUE(platform.flush_folder(dir.path()).ok());
  ASSERT_TRUE(platform.link_file(a, c).ok());
  EXPECT_EQ(testing::read_bytes(c), (testing::Bytes{1, 2}));
  ASSERT_TRUE(platform.move_file(b, a).ok()) << "replaces the file at the new name";
  EXPECT_EQ(testing::read_bytes(a), testing::Bytes{3});
  EXPECT_EQ(testing::read_bytes(c), (testing::Bytes{1, 2}));

  EXPECT_EQ(platform.flush_file(dir.path() / "missing").error(), "No such file or directory");
  EXPECT_EQ(platform.flush_folder(a).error(), "Not a directory");
  EXPECT_EQ(platform.link_file(a, c).error(), "File exists");
  EXPECT_EQ(platform.move_file(dir.path() / "missing", a).error(), "No such file or directory");
  EXPECT_EQ(platform.release_platform(), release_platform_name(this_build_elf_target()));
}

}  // namespace
}  // namespace kittora
