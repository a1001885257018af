// The autostart entry as a desktop session reads it: kittora-headless is
// copied into folders with awkward names, asked to save settings with
// autoStart on and off, and the written entry is parsed by GLib's own key-file
// and shell-argument parsers, which must give back exactly the executable path.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/json.h"
#include "testing/child_process.h"
#include "testing/test_support.h"

extern char** environ;

namespace kittora {
namespace {

namespace fs = std::filesystem;

// Runs `exe` with the given request lines on its standard input (end of input
// is its orderly exit) and returns its exit status.
int run_headless(const fs::path& exe, const fs::path& root, const std::vector<std::string>& lines) {
  const fs::path requests = root / "requests.jsonl";
  {
    std::ofstream out(requests, std::ios::trunc);
    for (const auto& line : lines) out << line << "\n";
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, requests.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string_view var(*e);
    // Own config folder; no session bus, so no key ring is touched.
    if (var.starts_with("XDG_CONFIG_HOME=") || var.starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
    env_text.emplace_back(*e);
  }
  env_text.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string bin = exe.string(), data = (root / "data").string();
  char* argv[] = {bin.data(), const_cast<char*>("--data-dir"), data.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string save_with_autostart(bool on) {
  return std::string(R"({"id":1,"cmd":"update_settings","args":{"settings":{"autoStart":)") + (on ? "true" : "false") +
         "}}}";
}

// The Exec value as a launcher sees it: the key file's string, split like a shell would.
std::vector<std::string> exec_argv(const fs::path& entry) {
  std::vector<std::string> result;
  GKeyFile* kf = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(kf, entry.c_str(), G_KEY_FILE_NONE, &error)) {
    ADD_FAILURE() << "key file: " << error->message;
    g_error_free(error);
    g_key_file_free(kf);
    return result;
  }
  gchar* exec = g_key_file_get_string(kf, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, &error);
  gint argc = 0;
  gchar** argv = nullptr;
  if (!exec) {
    ADD_FAILURE() << "Exec: " << error->message;
    g_error_free(error);
  } else if (!g_shell_parse_argv(exec, &argc, &argv, &error)) {
    ADD_FAILURE() << "Exec does not parse: " << exec << ": " << error->message;
    g_error_free(error);
  } else {
    for (int i = 0; i < argc; ++i) result.emplace_back(argv[i]);
  }
  g_strfreev(argv);
  g_free(exec);
  g_key_file_free(kf);
  return result;
}

TEST(AutostartEntry, ExecParsesBackToTheExecutablePathThroughGlib) {
  const char* folders[] = {
      "with space",  "dollar$HOME",     "back`tick`", "double\"quote",
      "back\\slash", "all $`\"\\ mixed", "tab\tand\nline",
  };
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    testing::TempDir dir;
    const fs::path exe = dir.path() / folder / "kittora-headless";
    fs::create_directories(exe.parent_path());
    fs::copy_file(KITTORA_HEADLESS_BIN, exe);
    fs::permissions(exe, fs::perms::owner_all);
    const fs::path entry = dir.path() / "config" / "autostart" / (std::string(kAppId) + ".desktop");

    ASSERT_EQ(run_headless(exe, dir.path(), {save_with_autostart(true)}), 0);
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_EQ(exec_argv(entry), std::vector<std::string>{fs::canonical(exe).string()});

    ASSERT_EQ(run_headless(exe, dir.path(), {save_with_autostart(false)}), 0);
    EXPECT_FALSE(fs::exists(entry));
  }
}


std::string file_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sends one request to a running harness and waits for its answer.
Json ask(testing::ChildProcess& child, const std::string& line) {
  child.write(line + "\n");
  while (auto reply = child.read_line()) {
    Json message = Json::parse(*reply);
    if (message.contains("id")) return message;
  }
  return Json{{"err", "harness closed its output"}};
}

// What happened to the program or its folders between starting and saving.
struct SaveCase {
  const char* name;
  // Runs with the harness started from `exe`, before the save.
  std::function<void(const fs::path& root, const fs::path& exe)> change;
  bool without_home;   // neither HOME nor XDG_CONFIG_HOME set
  const char* error;   // the answer's error starts so; empty: saved, Exec names `exe`
  bool entry_kept;     // the entry written before the change is still there, as it was
};

TEST(AutostartEntry, SavingReportsWhatKeepsTheEntryFromStartingTheProgram) {
  const SaveCase cases[] = {
      {"program replaced by an upgrade", [](const fs::path&, const fs::path& exe) {
         // As a package manager does: the new file is renamed over the running one.
         fs::copy_file(exe, exe.string() + ".new");
         fs::rename(exe.string() + ".new", exe);
       }, false, "", false},
      {"program removed", [](const fs::path&, const fs::path& exe) { fs::remove(exe); },
       false, "程序文件已被移走或删除: ", true},
      {"entry blocked by a folder", [](const fs::path& root, const fs::path&) {
         const fs::path entry = root / "config" / "autostart" / (std::string(kAppId) + ".desktop");
         fs::remove(entry);
         fs::create_directories(entry / "x");
       }, false, "写入开机自启失败: ", false},
      {"autostart folder is a file", [](const fs::path& root, const fs::path&) {
         fs::remove_all(root / "config" / "autostart");
         std::ofstream(root / "config" / "autostart") << "x";
       }, false, "无法打开自动启动项: ", false},
      {"no home folder", nullptr, true, "无法打开自动启动项: ", false},
  };
  const fs::path working = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path exe = dir.path() / "bin" / "kittora-headless";
    fs::create_directories(exe.parent_path());
    fs::copy_file(KITTORA_HEADLESS_BIN, exe);
    fs::permissions(exe, fs::perms::owner_all);
    const fs::path entry = dir.path() / "config" / "autostart" / (std::string(kAppId) + ".desktop");
    std::string before;
    if (!c.without_home) {
      ASSERT_EQ(run_headless(exe, dir.path(), {save_with_autostart(true)}), 0);
      before = file_text(entry);
      ASSERT_NE(before, "");
    }

    testing::ChildOptions options;
    options.args = {"--data-dir", (dir.path() / "data").string()};
    options.unset_env = {"DBUS_SESSION_BUS_ADDRESS"};
    if (c.without_home) {
      options.unset_env.insert(options.unset_env.end(), {"HOME", "XDG_CONFIG_HOME"});
    } else {
      options.set_env = {{"XDG_CONFIG_HOME", (dir.path() / "config").string()}};
    }
    // The harness's working folder is the test folder: nothing may appear in it.
    const fs::path cwd = dir.path() / "cwd";
    fs::create_directories(cwd);
    fs::current_path(cwd);
    testing::ChildProcess child(exe, options);
    fs::current_path(working);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(ask(child, R"({"id":1,"cmd":"get_settings","args":{}})").contains("ok"));
    if (c.change) c.change(dir.path(), exe);

    Json answer = ask(child, save_with_autostart(true));
    if (*c.error) {
      ASSERT_TRUE(answer.contains("err")) << answer.dump();
      EXPECT_TRUE(answer["err"].get<std::string>().starts_with(c.error)) << answer.dump();
      // The record itself is saved.
      EXPECT_EQ(ask(child, R"({"id":1,"cmd":"get_settings","args":{}})")["ok"]["autoStart"], true);
    } else {
      ASSERT_TRUE(answer.contains("ok")) << answer.dump();
      EXPECT_EQ(exec_argv(entry), std::vector<std::string>{exe.string()});
    }
    if (c.entry_kept) EXPECT_EQ(file_text(entry), before);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));
    EXPECT_TRUE(fs::is_empty(cwd));
  }
}

}  // namespace
}  // namespace kittora
