// The whole installer driven from outside: kittora-headless with
// --update-target, a local https release server, and release files signed by
// the real sign-release tool with a key pair made here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/json.h"
#include "extensions/update_check.h"
#include "headless/testing/harness.h"
#include "platform/linux/update_platform_linux.h"
#include "testing/test_support.h"
#include "updater/installer.h"
#include "updater/testing/release_fixture.h"
#include "updater/testing/release_server.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Harness;

// Runs a command line; its standard output.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class HeadlessUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(www());
    fs::create_directories(app());
    server_ = std::make_unique<testing::ReleaseServer>(www());
    ASSERT_TRUE(server_->started()) << "release server did not start";
    int status = -1;
    const std::string keygen = run(quoted(sign_release()) + " keygen " + quoted(dir_.path() / "secret.key"), &status);
    ASSERT_EQ(status, 0) << keygen;
    const auto at = keygen.find("public key: ");
    ASSERT_NE(at, std::string::npos) << keygen;
    public_key_ = keygen.substr(at + 12, 64);

    // The release: a real program of this build (the harness itself), big
    // enough to pass for one.
    Bytes release = testing::read_bytes(KITTORA_HEADLESS_BIN);
    if (release.size() < kMinReleaseBytes + 1) release.resize(kMinReleaseBytes + 1, 0);
    release_ = release;
    testing::write_bytes(target(), old_);
    fs::permissions(target(), fs::perms(0755));
  }

  fs::path www() const { return dir_.path() / "www"; }
  fs::path app() const { return dir_.path() / "app"; }
  fs::path target() const { return app() / "kittora"; }
  static fs::path sign_release() { return fs::path(KITTORA_HEADLESS_BIN).parent_path() / "sign-release"; }

  // Puts `name` on the server, signed for `version` unless that is empty.
  void publish(const std::string& name, const std::string& version) {
    testing::write_bytes(www() / name, release_);
    if (version.empty()) return;
    int status = -1;
    const std::string out = run(quoted(sign_release()) + " sign " + quoted(dir_.path() / "secret.key") + " " +
                                    quoted(www() / name) + " " + release_platform_name(this_build_elf_target()) +
                                    " " + version + " 2>&1",
                                &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(fs::exists(www() / (name + ".sig")));
  }

  Harness harness(std::vector<std::string> extra) {
    return Harness(dir_.path() / "data", dir_.path() / "config", std::move(extra),
                   {{"KITTORA_TEST_UPDATE_CA_FILE", server_->cert().string()},
                    {"KITTORA_TEST_UPDATE_PUBLIC_KEY", public_key_}});
  }
  Json update(Harness& h, const std::string& url, Json size = nullptr) {
    return h.request({{"cmd", "perform_self_update"},
                      {"args", {{"downloadUrl", url}, {"fallbackUrl", nullptr}, {"expectedSize", size}}}});
  }
  void expect_untouched() {
    EXPECT_EQ(testing::read_bytes(target()), old_);
    EXPECT_FALSE(fs::exists(old_backup_path(target())));
    EXPECT_FALSE(fs::exists(app() / kStagingFileName));
    EXPECT_FALSE(fs::exists(app() / kStagingSignatureName));
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::ReleaseServer> server_;
  std::string public_key_;
  Bytes release_;
  const Bytes old_ = testing::elf_program(4096, this_build_elf_target().machine, 0x11);
};

TEST_F(HeadlessUpdate, WithoutATargetTheUpdateIsRefused) {
  publish("kittora-9.9.9", "9.9.9");
  Harness h = harness({});
  const Json reply = update(h, server_->https("/files/kittora-9.9.9"));
  ASSERT_TRUE(reply.contains("err")) << reply.dump();
  EXPECT_NE(reply["err"].get<std::string>().find("--update-target"), std::string::npos) << reply.dump();
  EXPECT_EQ(h.close_input_and_wait(), 0);
}

TEST_F(HeadlessUpdate, RefusalsLeaveTheTargetAsItWas) {
  publish("unsigned", "");
  publish("old", "3.2.7");
  publish("current", kCurrentVersion);
  publish("kittora-9.9.9", "9.9.9");
  struct Case {
    const char* name;
    std::string url;
    Json size;
    std::string error;
  };
  const Case cases[] = {
      {"plain http", server_->http("/files/kittora-9.9.9"), nullptr, kInvalidDownloadUrl},
      {"not found", server_->https("/files/missing"), nullptr, kDownloadFailed},
      {"no signature", server_->https("/files/unsigned"), nullptr, kBadSignature},
      {"an old release", server_->https("/files/old"), nullptr, kNotNewer},
      {"the running version", server_->https("/files/current"), nullptr, kNotNewer},
      {"bigger than the source said", server_->https("/files/kittora-9.9.9"), release_.size() - 1, kSizeRejected},
  };
  Harness h = harness({"--update-target", target().string()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = update(h, c.url, c.size);
    EXPECT_EQ(reply.value("err", ""), c.error) << reply.dump();
    expect_untouched();
  }
  EXPECT_EQ(h.close_input_and_wait(), 0);
}

TEST_F(HeadlessUpdate, ASignedNewerReleaseReplacesTheTargetAndTheHarnessExits) {
  publish("kittora-9.9.9", "9.9.9");
  Harness h = harness({"--update-target", target().string()});
  const Json reply = update(h, server_->https("/files/kittora-9.9.9"), release_.size());
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(h.close_input_and_wait(), 0) << "the orderly exit after an update";
  EXPECT_EQ(testing::read_bytes(target()), release_);
  EXPECT_EQ(testing::read_bytes(old_backup_path(target())), old_);
  EXPECT_EQ(fs::status(target()).permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(app() / kStagingFileName));
  EXPECT_FALSE(fs::exists(app() / kStagingSignatureName));
  std::vector<std::string> stages;
  for (const Json& e : h.events) {
    if (e["event"] == "update-progress" && (stages.empty() || stages.back() != e["payload"]["stage"])) {
      stages.push_back(e["payload"]["stage"]);
    }
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"downloading", "verifying", "installing"}));
}

}  // namespace
}  // namespace kittora
