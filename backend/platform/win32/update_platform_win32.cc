#include "platform/win32/update_platform_win32.h"

#include "core/executable_path.h"

#include <windows.h>

#include <fstream>
#include <string>

#include "platform/win32/wide_text.h"

namespace kittora {
namespace {

uint32_t little_endian(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

uint16_t this_build_pe_machine() {
#if defined(__x86_64__) || defined(_M_X64)
  return IMAGE_FILE_MACHINE_AMD64;
#elif defined(__aarch64__) || defined(_M_ARM64)
  return IMAGE_FILE_MACHINE_ARM64;
#elif defined(__i386__) || defined(_M_IX86)
  return IMAGE_FILE_MACHINE_I386;
#else
#error "this build's PE machine is not known"
#endif
}

std::string this_build_release_platform() {
  switch (this_build_pe_machine()) {
    case IMAGE_FILE_MACHINE_AMD64:
      return "windows-x86_64";
    case IMAGE_FILE_MACHINE_ARM64:
      return "windows-arm64";
    default:
      return "windows-x86";
  }
}

Status Win32UpdatePlatform::move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error{win32::error_text(GetLastError())};
  }
  return Status::success();
}

Status Win32UpdatePlatform::link_file(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (!CreateHardLinkW(link.c_str(), existing.c_str(), nullptr)) return Error{win32::error_text(GetLastError())};
  return Status::success();
}

Status Win32UpdatePlatform::flush_file(const std::filesystem::path& file) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Error{win32::error_text(GetLastError())};
  const BOOL flushed = FlushFileBuffers(h);
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!flushed) return Error{win32::error_text(err)};
  return Status::success();
}

Result<std::filesystem::path> Win32UpdatePlatform::executable_path() {
  if (!executable_.empty()) return executable_;
  return this_program_path();
}

Result<bool> Win32UpdatePlatform::is_program(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot open " + win32::to_utf8(file.wstring())};
  // The DOS header: "MZ", and at 0x3C where the PE header starts.
  unsigned char dos[64] = {};
  in.read(reinterpret_cast<char*>(dos), sizeof dos);
  if (in.bad()) return Error{"cannot read " + win32::to_utf8(file.wstring())};
  if (in.gcount() < static_cast<std::streamsize>(sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  // "PE\0\0" and the machine it was built for.
  unsigned char pe[6] = {};
  in.clear();
  in.seekg(little_endian(dos + 0x3C, 4));
  in.read(reinterpret_cast<char*>(pe), sizeof pe);
  if (in.gcount() < static_cast<std::streamsize>(sizeof pe)) return false;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return false;
  return little_endian(pe + 4, 2) == this_build_pe_machine();
}

Status Win32UpdatePlatform::spawn(const std::filesystem::path& program) {
  std::wstring command_line = L"\"" + program.wstring() + L"\" --replace-running";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return Error{win32::error_text(GetLastError())};
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return Status::success();
}

}  // namespace kittora
