#include "headless/stdio_shell.h"

#include "core/json.h"

namespace kittora {

void StdioShell::write_line(const std::string& line) {
  std::lock_guard<std::mutex> guard(mu_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void StdioShell::emit(std::string_view event, std::string payload_json) {
  std::string line;
  line.reserve(payload_json.size() + event.size() + 24);
  line += "{\"event\":";
  line += Json(std::string(event)).dump();
  line += ",\"payload\":";
  line += payload_json;
  line += '}';
  write_line(line);
}

void StdioShell::show_dashboard() { emit("dashboard-visibility", "true"); }

}  // namespace kittora
