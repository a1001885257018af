#pragma once
// For tests that need a real X server: they run against $DISPLAY (a private
// Xvfb started by the test script) and are skipped without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define KITTORA_REQUIRE_X_DISPLAY()                                                 \
  do {                                                                              \
    const char* d = std::getenv("DISPLAY");                                         \
    if (d == nullptr || *d == '\0') GTEST_SKIP() << "no X display (DISPLAY unset)"; \
  } while (0)

namespace kittora::x11test {

// Holds the test display for one test. ctest runs test processes in
// parallel against the one Xvfb; tests that inject input, switch the layout or
// own the clipboard must not overlap, so each takes this lock first.
class ExclusiveDisplay {
 public:
  ExclusiveDisplay() {
    std::string name = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    for (char& c : name) {
      if (c == '/' || c == ':') c = '_';
    }
    fd_ = open(("/tmp/kittora-x11-tests" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
               0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~ExclusiveDisplay() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  ExclusiveDisplay(const ExclusiveDisplay&) = delete;
  ExclusiveDisplay& operator=(const ExclusiveDisplay&) = delete;

 private:
  int fd_ = -1;
};

// Runs a shell command (xdotool, xclip, setxkbmap) against the test display.
inline int sh(const std::string& command) { return std::system(command.c_str()); }

// A list of lines appended from another thread, with waiting.
class Log {
 public:
  void add(std::string line) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(std::move(line));
    }
    cv_.notify_all();
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }
  // Waits until pred(lines) holds; false after `timeout`.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return pred(lines_); });
  }
  bool wait_for_line(const std::string& line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    return wait_for(
        [&](const std::vector<std::string>& ls) {
          for (const auto& l : ls) {
            if (l == line) return true;
          }
          return false;
        },
        timeout);
  }
  size_t count(const std::string& line) const {
    size_t n = 0;
    for (const auto& l : lines()) n += l == line;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

}  // namespace kittora::x11test
