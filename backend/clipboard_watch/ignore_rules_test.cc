#include "clipboard_watch/ignore_rules.h"

#include <gtest/gtest.h>

#include "models/settings.h"

namespace kittora {
namespace {

std::shared_ptr<const ClipboardIgnoreRules> rules(std::vector<std::string> programs,
                                                  std::vector<std::string> patterns) {
  auto r = ClipboardIgnoreRules::create(programs, patterns);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : nullptr;
}

struct ProgramCase {
  const char* listed;
  FrontProgram front;
  bool ignored;
};

class IgnoredPrograms : public testing::TestWithParam<ProgramCase> {};

TEST_P(IgnoredPrograms, MatchTheClassTheInstanceOrTheProcessName) {
  const ProgramCase& c = GetParam();
  EXPECT_EQ(rules({c.listed}, {})->ignores_program(c.front), c.ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IgnoredPrograms,
    testing::Values(ProgramCase{"KeePassXC", {"KeePassXC", "keepassxc", "keepassxc"}, true},
                    ProgramCase{"keepassxc", {"KeePassXC", "", ""}, true},            // case
                    ProgramCase{"  Navigator ", {"firefox", "Navigator", ""}, true},   // instance, blanks
                    ProgramCase{"bitwarden", {"", "", "bitwarden"}, true},              // process name only
                    ProgramCase{"keepass", {"KeePassXC", "keepassxc", "keepassxc"}, false},  // whole names
                    ProgramCase{"gedit", {"", "", ""}, false},                          // unknown front
                    ProgramCase{"", {"", "", ""}, false},                               // a blank entry
                    ProgramCase{"", {"Gedit", "gedit", "gedit"}, false}));

struct TextCase {
  const char* pattern;
  const char* text;
  bool ignored;
};

class IgnoredTexts : public testing::TestWithParam<TextCase> {};

TEST_P(IgnoredTexts, MatchAnywhereInTheText) {
  const TextCase& c = GetParam();
  EXPECT_EQ(rules({}, {c.pattern})->ignores_text(c.text), c.ignored) << c.pattern << " / " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IgnoredTexts,
    testing::Values(TextCase{"\\b\\d{4}-\\d{4}-\\d{4}-\\d{4}\\b", "card 4111-1111-1111-1111 ok", true},
                    TextCase{"\\b\\d{4}-\\d{4}-\\d{4}-\\d{4}\\b", "4111-1111-1111", false},
                    TextCase{"^secret", "not secret", false},
                    TextCase{"(?i)^password:", "PASSWORD: hunter2", true},
                    TextCase{"密码", "我的密码是 123", true},
                    TextCase{"^.{3}$", "猫猫猫", true},  // characters, not bytes
                    TextCase{"   ", "anything", false}));  // a blank line is no rule

TEST(IgnoreRulesDefaults, KeepPrivateKeysAndTokensAndPasswordManagersOut) {
  const AppSettings d;
  auto r = rules(d.clipboard_ignored_apps, d.clipboard_ignored_patterns);
  EXPECT_TRUE(r->ignores_text("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAA\n"));
  EXPECT_TRUE(r->ignores_text("-----BEGIN RSA PRIVATE KEY-----"));
  EXPECT_TRUE(r->ignores_text("ghp_abcdefghijklmnopqrstuvwxyz0123456789"));
  EXPECT_FALSE(r->ignores_text("-----BEGIN PUBLIC KEY-----"));
  EXPECT_FALSE(r->ignores_text("an ordinary sentence"));
  EXPECT_TRUE(r->ignores_program({"KeePassXC", "keepassxc", "keepassxc"}));
  EXPECT_TRUE(r->ignores_program({"Bitwarden", "bitwarden", "bitwarden"}));
  EXPECT_FALSE(r->ignores_program({"Gedit", "gedit", "gedit"}));
}

TEST(IgnoreRulesSafety, ABacktrackingTrapRunsInLinearTime) {
  // With a backtracking engine (std::regex) this pattern on 50,000 "a"s and
  // no final "b" takes longer than the age of the universe or overflows the
  // stack; RE2 answers in one pass.
  auto r = rules({}, {"^(a+)+b$", "(x+x+)+y"});
  EXPECT_FALSE(r->ignores_text(std::string(50'000, 'a')));
  EXPECT_FALSE(r->ignores_text(std::string(50'000, 'x')));
  EXPECT_TRUE(r->ignores_text(std::string(49'999, 'a') + "b"));
}

struct BadPattern {
  std::string pattern;
  const char* says;
};

class RefusedPatterns : public testing::TestWithParam<BadPattern> {};

TEST_P(RefusedPatterns, AreNamedInAChineseSentence) {
  const BadPattern& c = GetParam();
  const Status checked = check_ignore_pattern(c.pattern);
  ASSERT_FALSE(checked.ok());
  EXPECT_NE(checked.error().find(c.says), std::string::npos) << checked.error();
  auto created = ClipboardIgnoreRules::create({}, {"fine", c.pattern});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), checked.error());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPatterns,
    testing::Values(BadPattern{"(unclosed", "不是有效的正则表达式"},
                    BadPattern{"a{2,1}", "不是有效的正则表达式"},
                    BadPattern{"(?<=look)behind", "不是有效的正则表达式"},  // RE2 has no look-around
                    BadPattern{std::string(1001, 'a'), "太长"},
                    // Fits the length but not the compiled-size bound.
                    BadPattern{"((((a{100}){100}){100}){100})", "不是有效的正则表达式"}));

TEST(IgnoreRulesLists, AreBounded) {
  EXPECT_FALSE(ClipboardIgnoreRules::create(std::vector<std::string>(101, "x"), {}).ok());
  EXPECT_FALSE(ClipboardIgnoreRules::create({}, std::vector<std::string>(101, "x")).ok());
  EXPECT_TRUE(ClipboardIgnoreRules::create(std::vector<std::string>(100, "x"),
                                           std::vector<std::string>(100, "x"))
                  .ok());
}

}  // namespace
}  // namespace kittora
