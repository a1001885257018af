#include "platform/linux/update_platform_linux.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace kittora
