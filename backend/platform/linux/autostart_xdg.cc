// Start with the session through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<app-id>.desktop, whose Exec is the quoted
// absolute path of the running executable, escaped so that a Desktop Entry
// reader gets that exact path back.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "autostart/autostart.h"
#include "lib/app.h"

namespace kittora {
namespace {

std::filesystem::path config_home() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  return {};
}

// The Exec value passes two layers of the Desktop Entry rules, and a reader
// undoes them in the opposite order: first the escapes of every string value
// (a backslash is written \\, a line break \n, a tab \t, a carriage return
// \r), then the Exec quoting (inside double quotes " ` $ \ take a backslash,
// and a literal % is written %%). So the quoting is applied first and the
// string escapes over its result: the path /opt/a\b is written "/opt/a\\\\b".
std::string quote_exec_arg(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::string escape_string_value(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Status set_auto_start(bool enable) {
  const std::filesystem::path dir = config_home() / "autostart";
  const std::filesystem::path entry = dir / (std::string(kAppId) + ".desktop");
  std::error_code ec;
  if (!enable) {
    std::filesystem::remove(entry, ec);  // a missing entry is fine
    return {};
  }
  std::filesystem::create_directories(dir, ec);
  if (ec || dir.parent_path().empty()) {
    return Error{"无法打开开机自启注册表项: " + std::to_string(ec ? ec.value() : ENOENT)};
  }
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ec.message()};

  const std::filesystem::path tmp = entry.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Nimbi\n"
        << "Exec=" << escape_string_value(quote_exec_arg(exe.string())) << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.flush();
    if (!out) return Error{"写入开机自启失败: " + std::to_string(errno ? errno : EIO)};
  }
  std::filesystem::rename(tmp, entry, ec);
  if (ec) return Error{"写入开机自启失败: " + std::to_string(ec.value())};
  return {};
}

}  // namespace kittora
