#include "headless/stdio_shell.h"

#include "shell/bridge_text.h"

namespace kittora {

void StdioShell::write_line(const std::string& line) {
  std::lock_guard<std::mutex> guard(mu_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void StdioShell::emit(std::string_view event, std::string payload_json) {
  write_line(event_text(event, payload_json));
}

void StdioShell::show_dashboard() { emit("dashboard-visibility", "true"); }

}  // namespace kittora
