// Start with the session through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<app-id>.desktop, whose Exec is the quoted
// absolute path of the running executable, escaped so that a Desktop Entry
// reader gets that exact path back. The entry is written beside itself and
// renamed over the old one, so a failed save leaves the previous entry whole
// and no partial file behind.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "autostart/autostart.h"
#include "core/app_identity.h"
#include "core/executable_path.h"
#include "platform/linux/xdg_dirs.h"

namespace kittora {
namespace {

Error open_failed(int code) { return Error{"无法打开自动启动项: " + std::to_string(code)}; }
Error write_failed(int code) { return Error{"写入开机自启失败: " + std::to_string(code)}; }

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
  const std::filesystem::path home = xdg_config_home();
  if (!enable) {
    // Without a config folder there is no entry to remove.
    if (!home.empty()) {
      std::error_code ec;
      std::filesystem::remove(home / "autostart" / (std::string(kAppId) + ".desktop"), ec);  // a missing entry is fine
    }
    return {};
  }
  // A program path that no longer starts anything keeps the entry as it was.
  auto exe = this_program_path();
  if (!exe) return Error{exe.error()};
  if (home.empty()) return open_failed(ENOENT);

  const std::filesystem::path dir = home / "autostart";
  const std::filesystem::path entry = dir / (std::string(kAppId) + ".desktop");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return open_failed(ec.value());

  const std::filesystem::path tmp = entry.string() + ".tmp";
  int failure = 0;
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out.is_open()) return write_failed(errno ? errno : EIO);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Nimbi\n"
        << "Exec=" << escape_string_value(quote_exec_arg(exe.value().string())) << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.close();
    if (!out) failure = errno ? errno : EIO;
  }
  if (failure == 0) {
    std::filesystem::rename(tmp, entry, ec);
    if (!ec) return {};
    failure = ec.value();
  }
  std::filesystem::remove(tmp, ec);
  return write_failed(failure);
}

}  // namespace kittora
