#pragma once
// A program started by a test, with pipes on its standard input and output:
// lines are written to it and read back from it. The platform's file
// (platform/*/testing/child_process_*.cc) is picked by the build.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kittora::testing {

enum class ChildStderr { kInherit, kMerge, kDiscard };

// How the system asks a program to stop: SIGTERM / SIGINT on Linux,
// Ctrl+Break / Ctrl+C on Windows.
enum class StopRequest { kTerminate, kInterrupt };

struct ChildOptions {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> set_env;
  std::vector<std::string> unset_env;
  ChildStderr stderr_mode = ChildStderr::kInherit;
};

class ChildProcess {
 public:
  // A relative `program` is found beside the running test executable on
  // Windows and in the working directory elsewhere. started() says whether it ran.
  ChildProcess(const std::filesystem::path& program, const ChildOptions& options);
  // A child still running is killed.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return started_; }
  // Writes to its standard input; false once that is closed or broken.
  bool write(const std::string& text);
  void close_input();
  // One line of its output with its newline; nothing at the end of output.
  std::optional<std::string> read_line();
  // Closes its input and waits: the exit code, -1 when it did not exit by itself.
  int wait();
  // Sends the request with its input still open and waits for the exit code;
  // nothing when the request could not be sent.
  std::optional<int> request_stop(StopRequest request);

  struct Handles;

 private:
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  bool started_ = false;
  bool exited_ = false;
  int exit_code_ = -1;
  Handles* handles_ = nullptr;
};

}  // namespace kittora::testing
