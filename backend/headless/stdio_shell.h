#pragma once
// The harness's shell: events and answers are JSON lines on stdout; window
// operations do nothing.
#include <cstdio>
#include <mutex>
#include <string>

#include "core/shell.h"

namespace kittora {

class StdioShell final : public Shell {
 public:
  explicit StdioShell(std::FILE* out) : out_(out) {}

  // Thread: any. One whole line per write, never interleaved.
  void emit(std::string_view event, std::string payload_json) override;
  void write_line(const std::string& line);

  void apply_pet_window_settings(const AppSettings&) override {}
  void place_pet_bottom_right() override {}
  void resize_pet_window(double, double) override {}
  void show_dashboard() override;

 private:
  std::FILE* out_;
  std::mutex mu_;
};

}  // namespace kittora
