// Plays the user's browser for the page-engine tests: registered as the
// handler of outside addresses in the tests' Wine prefix, it appends each
// address it is asked to open to the file named first, one per line, so no
// link ever leaves the machine.
//   open_recorder.exe FILE ADDRESS
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/wide_text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  FILE* out = _wfopen(argv[1], L"ab");
  if (!out) return 1;
  const std::string line = kittora::win32::to_utf8(argv[2]) + "\n";
  std::fwrite(line.data(), 1, line.size(), out);
  std::fclose(out);
  return 0;
}
