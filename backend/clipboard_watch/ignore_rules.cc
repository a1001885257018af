#include "clipboard_watch/ignore_rules.h"

#if __has_include(<re2/re2.h>)
#include <re2/re2.h>
#define KITTORA_HAVE_RE2 1
#else
// The Windows build has no RE2 yet: its patterns are kept but not applied.
namespace re2 {
class RE2 {};
}  // namespace re2
#endif

#include <algorithm>
#include <cctype>

#include "core/utf8.h"

namespace kittora {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

#ifdef KITTORA_HAVE_RE2
re2::RE2::Options pattern_options() {
  re2::RE2::Options options;
  options.set_max_mem(kMaxPatternMemory);
  // A refused pattern is reported to the user, not written to stderr.
  options.set_log_errors(false);
  return options;
}

Result<std::unique_ptr<re2::RE2>> compile(std::string_view pattern) {
  if (pattern.size() > kMaxPatternLength) {
    return Error{"忽略规则“" + std::string(pattern.substr(0, 40)) + "…”太长（最多 " +
                 std::to_string(kMaxPatternLength) + " 个字节）。"};
  }
  auto re = std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                       pattern_options());
  if (!re->ok()) {
    return Error{"忽略规则“" + std::string(pattern) + "”不是有效的正则表达式：" + re->error()};
  }
  return re;
}
#else
Result<std::unique_ptr<re2::RE2>> compile(std::string_view pattern) {
  if (pattern.size() > kMaxPatternLength) {
    return Error{"忽略规则“" + std::string(pattern.substr(0, 40)) + "…”太长（最多 " +
                 std::to_string(kMaxPatternLength) + " 个字节）。"};
  }
  return std::unique_ptr<re2::RE2>();
}
#endif

}  // namespace

ClipboardIgnoreRules::~ClipboardIgnoreRules() = default;

Status check_ignore_pattern(std::string_view pattern) {
  Result<std::unique_ptr<re2::RE2>> re = compile(pattern);
  if (!re.ok()) return Error{re.error()};
  return {};
}

Result<std::shared_ptr<const ClipboardIgnoreRules>> ClipboardIgnoreRules::create(
    const std::vector<std::string>& programs, const std::vector<std::string>& patterns) {
  if (programs.size() > kMaxIgnoredPrograms) {
    return Error{"不记录的程序最多 " + std::to_string(kMaxIgnoredPrograms) + " 个。"};
  }
  if (patterns.size() > kMaxIgnoredPatterns) {
    return Error{"不记录的内容规则最多 " + std::to_string(kMaxIgnoredPatterns) + " 条。"};
  }
  std::shared_ptr<ClipboardIgnoreRules> rules(new ClipboardIgnoreRules());
  for (const std::string& name : programs) {
    std::string key = lowered(trim_unicode(name));
    if (!key.empty()) rules->programs_.push_back(std::move(key));
  }
  for (const std::string& pattern : patterns) {
    // A blank line in the list is no rule (it would match every text).
    if (trim_unicode(pattern).empty()) continue;
    Result<std::unique_ptr<re2::RE2>> re = compile(pattern);
    if (!re.ok()) return Error{re.error()};
    rules->patterns_.push_back(std::move(re).value());
  }
  return std::shared_ptr<const ClipboardIgnoreRules>(std::move(rules));
}

bool ClipboardIgnoreRules::ignores_program(const FrontProgram& front) const {
  if (front.empty()) return false;
  const std::string names[] = {lowered(front.window_class), lowered(front.instance),
                               lowered(front.program)};
  for (const std::string& listed : programs_) {
    for (const std::string& name : names) {
      if (!name.empty() && name == listed) return true;
    }
  }
  return false;
}

bool ignore_patterns_supported() {
#ifdef KITTORA_HAVE_RE2
  return true;
#else
  return false;
#endif
}

bool ClipboardIgnoreRules::ignores_text(std::string_view text) const {
#ifndef KITTORA_HAVE_RE2
  (void)text;
  return false;
#else
  const re2::StringPiece piece(text.data(), text.size());
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&piece](const std::unique_ptr<re2::RE2>& re) { return re2::RE2::PartialMatch(piece, *re); });
#endif
}

}  // namespace kittora
