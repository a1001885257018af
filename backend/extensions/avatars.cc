#include "extensions/avatars.h"

#include <sodium.h>

#include <algorithm>

#include "core/utf8.h"
#include "extensions/files.h"

namespace kittora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnsupported = "不支持的图片格式";
constexpr const char* kChoosePicture = "请选择 PNG / GIF / WebP / JPG 动漫图片";
constexpr const char* kReadFailed = "读取图片失败: ";
constexpr const char* kTooLarge = "图片超过 8MB，请压缩后再导入";
constexpr size_t kMaxNameChars = 24;

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The extension of `path` without its dot, when it has one and it is UTF-8.
std::optional<std::string> extension_of(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2) return std::nullopt;
  ext.erase(0, 1);
  if (!is_well_formed_utf8(ext)) return std::nullopt;
  return ext;
}

std::string data_url(const std::string& mime, const std::string& bytes) {
  return "data:" + mime + ";base64," + encode_base64(bytes);
}

bool forbidden_in_names(char32_t c) {
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return is_control(c) || is_format(c);
  }
}

bool only_dots(const std::string& name) { return name.find_first_not_of('.') == std::string::npos; }

}  // namespace

Json to_json(CustomAvatarImage image) {
  Json j = Json::object();
  j["id"] = std::move(image.id);
  j["name"] = std::move(image.name);
  j["dataUrl"] = std::move(image.data_url);
  if (image.skipped) j["skipped"] = std::move(*image.skipped);
  return j;
}

std::string encode_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> avatar_mime_type(const std::string& ext) {
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  return std::nullopt;
}

std::string clean_avatar_name(const std::string& raw) {
  // Names reach here as UTF-8 (JSON strings, checked file stems); anything
  // else has no characters to keep.
  std::vector<char32_t> kept;
  if (auto cps = utf8_decode(raw)) {
    for (char32_t c : *cps) {
      if (kept.size() == kMaxNameChars) break;
      if (!forbidden_in_names(c)) kept.push_back(c);
    }
  }
  std::string name(trim_unicode(utf8_encode(kept)));
  return only_dots(name) ? kDefaultAvatarName : name;
}

Result<CustomAvatarImage> import_custom_avatar_image(const fs::path& data_dir, const fs::path& file,
                                                     const std::optional<std::string>& display_name) {
  const std::optional<std::string> ext = extension_of(file);
  if (!ext) return Error{kUnsupported};
  const std::string lower = ascii_lower(*ext);
  const std::optional<std::string> mime = avatar_mime_type(lower);
  if (!mime) return Error{kChoosePicture};

  // The size is known before a byte is read: an oversized file or a pipe is
  // refused without reading it.
  BoundedRead read = read_regular_file(file, kMaxAvatarBytes);
  if (!read.ok) {
    switch (read.failure.kind) {
      case ReadFailure::Kind::kTooLarge: return Error{kTooLarge};
      case ReadFailure::Kind::kNotRegular: return Error{std::string(kReadFailed) + kNotAFile};
      case ReadFailure::Kind::kSystem: return Error{kReadFailed + read.failure.text};
    }
  }

  std::string raw = kDefaultAvatarName;
  if (display_name && !trim_unicode(*display_name).empty()) {
    raw = *display_name;
  } else if (std::string stem = file.stem().string(); !stem.empty() && is_well_formed_utf8(stem)) {
    raw = stem;
  }
  const std::string name = clean_avatar_name(raw);

  const fs::path folder = data_dir / "custom_avatars";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error{system_error_text(ec)};
  if (Status written = write_file_replacing(folder / (name + "." + lower), read.bytes); !written) {
    return Error{written.error()};
  }
  return CustomAvatarImage{kAvatarIdPrefix + name, name, data_url(*mime, read.bytes)};
}

Result<std::vector<CustomAvatarImage>> list_custom_avatars(const fs::path& data_dir) {
  const fs::path folder = data_dir / "custom_avatars";
  std::vector<CustomAvatarImage> images;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return images;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error{system_error_text(ec)};
  struct Candidate {
    fs::path path;
    std::string stem;
    std::string mime;
  };
  std::vector<Candidate> candidates;
  // A failed step ends the iteration with the error in `ec`.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    const std::optional<std::string> ext = extension_of(path);
    if (!ext) continue;
    const std::optional<std::string> mime = avatar_mime_type(ascii_lower(*ext));
    std::string stem = path.stem().string();
    if (!mime || !is_well_formed_utf8(stem)) continue;
    std::error_code kind_ec;
    if (!fs::is_regular_file(it->symlink_status(kind_ec))) continue;  // a link is not followed
    candidates.push_back({path, std::move(stem), *mime});
  }
  if (ec) return Error{system_error_text(ec)};
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.stem < b.stem; });
  // In the listing's order, each picture that still fits; the size is known
  // before a byte is read, so one that does not fit is never read.
  uint64_t used = 0;
  for (const Candidate& c : candidates) {
    BoundedRead read = read_regular_file(c.path, std::min(kMaxAvatarBytes, kMaxAvatarListingBytes - used));
    if (read.ok) {
      used += read.bytes.size();
      images.push_back({kAvatarIdPrefix + c.stem, c.stem, data_url(c.mime, read.bytes), std::nullopt});
    } else if (read.failure.kind == ReadFailure::Kind::kTooLarge && read.size <= kMaxAvatarBytes) {
      images.push_back({kAvatarIdPrefix + c.stem, c.stem, "", kAvatarSkipped});
    }
  }
  return images;
}

Status remove_custom_avatar(const fs::path& data_dir, const std::string& id) {
  const fs::path folder = data_dir / "custom_avatars";
  std::error_code ec;
  if (!fs::exists(folder, ec)) return {};
  const std::string prefix = kAvatarIdPrefix;
  const std::string key =
      id.size() > prefix.size() - 1 && id.starts_with(prefix) ? id.substr(prefix.size()) : id;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error{system_error_text(ec)};
  std::vector<fs::path> doomed;
  // A failed step ends the iteration with the error in `ec`.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().stem().string() != key) continue;
    std::error_code kind_ec;
    if (fs::is_regular_file(it->symlink_status(kind_ec))) doomed.push_back(it->path());
  }
  if (ec) return Error{system_error_text(ec)};
  // Every file of the picture is tried; the first failure is reported.
  std::error_code failed;
  for (const fs::path& path : doomed) {
    std::error_code removed;
    if (!fs::remove(path, removed) && removed && !failed) failed = removed;
  }
  if (failed) return Error{system_error_text(failed)};
  return {};
}

}  // namespace kittora
