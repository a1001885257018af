#include "testing/child_process.h"

namespace kittora::testing {

bool ChildProcess::write(const std::string& text) {
  if (!to_) return false;
  return std::fputs(text.c_str(), to_) >= 0 && std::fflush(to_) == 0;
}

void ChildProcess::close_input() {
  if (to_) std::fclose(to_);
  to_ = nullptr;
}

std::optional<std::string> ChildProcess::read_line() {
  if (!from_) return std::nullopt;
  std::string line;
  char buf[1 << 16];
  while (std::fgets(buf, sizeof buf, from_)) {
    line += buf;
    if (!line.empty() && line.back() == '\n') return line;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace kittora::testing
