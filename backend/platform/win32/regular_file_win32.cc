#include <windows.h>

#include "core/regular_file.h"
#include "platform/win32/wide_text.h"

namespace kittora {

struct RegularFile::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

namespace {

HANDLE open_handle(const std::filesystem::path& path, DWORD flags) {
  // Sharing everything: a picture open in another program can still be read.
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace

RegularFile RegularFile::open(const std::filesystem::path& path) {
  RegularFile file;
  // The name itself, never what a link or junction points to; folders open
  // too (backup semantics) so that they are told apart from failures.
  auto handle = std::make_unique<Handle>();
  handle->h = open_handle(path, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (handle->h == INVALID_HANDLE_VALUE) {
    file.error_text_ = win32::error_text(GetLastError());
    return file;
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle->h, FileAttributeTagInfo, &tag, sizeof tag)) {
    file.error_text_ = win32::error_text(GetLastError());
    return file;
  }
  if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    file.refusal_ = Refusal::kNotRegular;
    return file;
  }
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Links and junctions name another file: refused. Other reparse points
    // are the file's own content kept elsewhere (OneDrive's files on demand,
    // deduplication) and are read through their filter, provided the name
    // still leads to the same file.
    if (IsReparseTagNameSurrogate(tag.ReparseTag)) {
      file.refusal_ = Refusal::kNotRegular;
      return file;
    }
    auto content = std::make_unique<Handle>();
    content->h = open_handle(path, FILE_ATTRIBUTE_NORMAL);
    if (content->h == INVALID_HANDLE_VALUE) {
      file.error_text_ = win32::error_text(GetLastError());
      return file;
    }
    if (!same_file(handle->h, content->h)) {
      file.refusal_ = Refusal::kNotRegular;
      return file;
    }
    handle = std::move(content);
  }
  // Pipes and devices (CON, a serial port) are not disk files.
  if (GetFileType(handle->h) != FILE_TYPE_DISK) {
    file.refusal_ = Refusal::kNotRegular;
    return file;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle->h, &size)) {
    file.error_text_ = win32::error_text(GetLastError());
    return file;
  }
  file.size_ = static_cast<uint64_t>(size.QuadPart);
  file.handle_ = std::move(handle);
  file.refusal_ = Refusal::kNone;
  return file;
}

RegularFile::~RegularFile() = default;
RegularFile::RegularFile(RegularFile&&) noexcept = default;
RegularFile& RegularFile::operator=(RegularFile&&) noexcept = default;

std::optional<size_t> RegularFile::read(char* buffer, size_t n) {
  if (!handle_) return std::nullopt;
  DWORD got = 0;
  const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(handle_->h, buffer, want, &got, nullptr)) {
    error_text_ = win32::error_text(GetLastError());
    return std::nullopt;
  }
  return static_cast<size_t>(got);
}

}  // namespace kittora
