#include "shell/file_gate.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/utf8.h"
#include "extensions/files.h"

namespace kittora {
namespace {

// A backup with a few avatar images stays far below this; anything larger was
// picked by mistake and would only stall the main loop.
constexpr uint64_t kMaxTextFileBytes = 64 * 1024 * 1024;

// Paths cross the bridge as UTF-8; on Windows a narrow path would be read in
// the ANSI code page.
std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string optional_string(const Json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void run_dialog(bool save, const Json& args, Reply reply, ShellHost& host, PageId parent,
                ChosenPaths& chosen) {
  FileDialogRequest request;
  request.save = save;
  request.title = args.at("title").get<std::string>();
  request.filter_name = optional_string(args, "filterName");
  request.filter_extension = optional_string(args, "filterExtension");
  if (save) request.default_name = optional_string(args, "defaultName");
  host.run_file_dialog(parent, request,
                       [save, reply = std::move(reply), &chosen](std::optional<std::string> path) {
                         if (!path) {
                           reply(Json(nullptr));
                           return;
                         }
                         if (save) {
                           chosen.allow_write(*path);
                         } else {
                           chosen.allow_read(*path);
                         }
                         reply(Json(std::move(*path)));
                       });
}

Result<Json> read_text_file(const std::string& path, const ChosenPaths& chosen) {
  if (!chosen.may_read(path)) return Error{kNotChosen};
  const std::filesystem::path file = path_of(path);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return Error{"无法读取文件：" + system_error_text(ec)};
  if (size > kMaxTextFileBytes) return Error{kTooLarge};
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return Error{"无法读取文件：" +
                 system_error_text(std::error_code(errno ? errno : EIO, std::generic_category()))};
  }
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return Error{"无法读取文件：" + system_error_text(std::make_error_code(std::errc::io_error))};
  text.resize(static_cast<size_t>(in.gcount()));
  if (!is_well_formed_utf8(text)) return Error{kNotUtf8};
  return Json(std::move(text));
}

Result<Json> write_text_file(const std::string& path, const std::string& contents,
                             const ChosenPaths& chosen) {
  if (!chosen.may_write(path)) return Error{kNotChosen};
  // Written beside it and renamed over it: a failed write never leaves a
  // half-written backup behind.
  if (Status written = write_file_replacing(path_of(path), contents); !written) {
    return Error{"无法写入文件：" + written.error()};
  }
  return Json(nullptr);
}

}  // namespace

void add_file_commands(CommandTable& table, ShellHost& host, PageId parent, ChosenPaths& chosen) {
  table.add_async("dialog_save_file",
                  {{"title", ArgType::kString},
                   {"defaultName", ArgType::kNullableString},
                   {"filterName", ArgType::kNullableString},
                   {"filterExtension", ArgType::kNullableString}},
                  [&host, parent, &chosen](const Json& args, Reply reply) {
                    run_dialog(true, args, std::move(reply), host, parent, chosen);
                  });
  table.add_async("dialog_open_file",
                  {{"title", ArgType::kString},
                   {"filterName", ArgType::kNullableString},
                   {"filterExtension", ArgType::kNullableString}},
                  [&host, parent, &chosen](const Json& args, Reply reply) {
                    run_dialog(false, args, std::move(reply), host, parent, chosen);
                  });
  table.add("read_text_file", {{"path", ArgType::kString}}, [&chosen](const Json& args) {
    return read_text_file(args.at("path").get<std::string>(), chosen);
  });
  table.add("write_text_file", {{"path", ArgType::kString}, {"contents", ArgType::kString}},
            [&chosen](const Json& args) {
              return write_text_file(args.at("path").get<std::string>(),
                                     args.at("contents").get<std::string>(), chosen);
            });
}

}  // namespace kittora
