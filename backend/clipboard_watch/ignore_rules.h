#pragma once
// What the clipboard monitor never records, besides what password managers
// mark as secret: copies made while a chosen program is in front, and texts
// that match a chosen pattern. Pure: no clipboard, no database.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace re2 {
class RE2;
}

namespace kittora {

// The program that had the focus when a clipboard change was made, as far as
// the platform can tell (empty fields: unknown). On X11 the instance and class
// of WM_CLASS of the active window and the name of its process; on Windows the
// executable's name.
struct FrontProgram {
  std::string window_class;
  std::string instance;
  std::string program;
  bool empty() const { return window_class.empty() && instance.empty() && program.empty(); }
  bool operator==(const FrontProgram&) const = default;
};

// Patterns are RE2 expressions: matching takes time linear in the text (no
// backtracking, so no pattern can stall the monitor), texts are the stored
// ones (at most 50,000 characters), and each pattern's compiled form is held
// to kMaxPatternMemory.
inline constexpr size_t kMaxPatternLength = 1000;
inline constexpr int64_t kMaxPatternMemory = int64_t{1} << 20;
inline constexpr size_t kMaxIgnoredPrograms = 100;
inline constexpr size_t kMaxIgnoredPatterns = 100;

class ClipboardIgnoreRules {
 public:
  // Fails with a Chinese sentence naming the first pattern that is not a
  // valid expression or too large, or a list that is too long.
  static Result<std::shared_ptr<const ClipboardIgnoreRules>> create(
      const std::vector<std::string>& programs, const std::vector<std::string>& patterns);
  ~ClipboardIgnoreRules();

  // A listed name equals (ignoring ASCII case and surrounding blanks) the
  // window class, the instance or the program name.
  bool ignores_program(const FrontProgram& front) const;
  // Some pattern matches somewhere in the text.
  bool ignores_text(std::string_view text) const;

 private:
  ClipboardIgnoreRules() = default;
  std::vector<std::string> programs_;  // lowered, trimmed, none empty
  std::vector<std::unique_ptr<re2::RE2>> patterns_;
};

// Whether this build applies patterns: the Windows build has no RE2 yet and
// keeps them without applying them (the settings say so).
bool ignore_patterns_supported();

// Whether `pattern` would be accepted; the message otherwise.
Status check_ignore_pattern(std::string_view pattern);

}  // namespace kittora
