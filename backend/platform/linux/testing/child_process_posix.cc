// Test children on Linux: posix_spawn with pipes, environment changes made
// in the copy handed to the child only.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/child_process.h"

extern char** environ;

namespace kittora::testing {

struct ChildProcess::Handles {
  pid_t pid = -1;
};

namespace {

std::vector<std::string> child_environment(const ChildOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const auto& n : options.unset_env) dropped = dropped || n == name;
    for (const auto& [n, v] : options.set_env) dropped = dropped || n == name;
    if (!dropped) env.push_back(entry);
  }
  for (const auto& [n, v] : options.set_env) env.push_back(n + "=" + v);
  return env;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const ChildOptions& options)
    : handles_(new Handles) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (options.stderr_mode == ChildStderr::kMerge) posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  if (options.stderr_mode == ChildStderr::kDiscard) {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  std::string bin = program.string();
  std::vector<std::string> args = {bin};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  started_ = posix_spawn(&handles_->pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  to_ = fdopen(in[1], "w");
  from_ = fdopen(out[0], "r");
}

ChildProcess::~ChildProcess() {
  close_input();
  if (from_) std::fclose(from_);
  if (started_ && !exited_) {
    kill(handles_->pid, SIGKILL);
    waitpid(handles_->pid, nullptr, 0);
  }
  delete handles_;
}

int ChildProcess::wait() {
  close_input();
  if (!started_) return -1;
  if (!exited_) {
    int status = 0;
    waitpid(handles_->pid, &status, 0);
    exited_ = true;
    exit_code_ = exit_code_of(status);
  }
  return exit_code_;
}

std::optional<int> ChildProcess::request_stop(StopRequest request) {
  if (!started_) return std::nullopt;
  if (!exited_) {
    kill(handles_->pid, request == StopRequest::kTerminate ? SIGTERM : SIGINT);
    int status = 0;
    waitpid(handles_->pid, &status, 0);
    exited_ = true;
    exit_code_ = exit_code_of(status);
  }
  return exit_code_;
}

}  // namespace kittora::testing
