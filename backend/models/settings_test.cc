#include "models/settings.h"

#include <gtest/gtest.h>

namespace kittora {
namespace {

TEST(SettingsJson, WritesAllKeysInOrderWithDefaults) {
  // The whole default record, keys in the order they are written: the first
  // record's 43, then the ones added since.
  const Json expected = Json::parse(R"({"theme":"sunny","petVisible":true,"petAlwaysOnTop":true,"petScale":1.0,
    "petOpacity":1.0,"petClickThrough":false,"showPetHud":true,"showSpeechBubble":true,"autoStart":false,
    "petMode":"cat3d","catCoat":"tuxedo","catKeyboardLayout":"65","catLeftMouse":false,"catIdleActions":true,
    "catSleepMinutes":5,"catPurrEnabled":true,"catShowKeyLabels":true,"characterId":"cat_tuxedo",
    "outfitId":"piggy_pink","accessoryId":"waterdrop_clip","keyboardSkinId":"sakura_cream",
    "deskPropId":"latte_succulent","effectId":"sakura","dailyKeyGoal":5000,"kpmBurstThreshold":120,
    "updateFeedUrl":"GITEE","userName":"Nimbi","userAvatar":"","messengerEnabled":true,
    "messengerProvider":"ntfy","messengerRoomCode":"","messengerNickname":"Nimbi主人","messengerCloudUrl":"",
    "messengerCloudKey":"","messengerGiteeToken":"","messengerGiteeGistId":"",
    "messengerQuickPhrases":["💧 记得喝口水","🍚 吃饭了吗","💗 想你啦","💤 别熬夜早点睡"],
    "messengerNtfyServer":"","aiProvider":"zhipu","aiBaseUrl":"ZHIPU","aiApiKey":"","aiModel":"glm-4v-flash",
    "sedentaryReminderEnabled":true,"sedentaryReminderMinutes":45,"petPicture":"",
    "appStatsEnabled":false,"appStatsExcluded":["keepassxc","keepass","keepass2","1password","bitwarden",
    "seahorse","gnome-keyring","gcr-prompter","kwalletmanager5","kwalletd5","enpass","lastpass","dashlane",
    "keeper","nordpass","roboform","pinentry","pinentry-gtk-2","pinentry-qt",
    "polkit-gnome-authentication-agent-1","credentialuibroker","consent","logonui"],
    "clipboardHistoryLimit":200,"clipboardImageLimit":36,
    "clipboardIgnoredApps":["keepassxc","keepass2","bitwarden","1password","enpass","seahorse","gnome-keyring"],
    "clipboardIgnoredPatterns":["-----BEGIN [A-Z ]*PRIVATE KEY-----",
      "^(ghp|gho|github_pat|glpat|xox[bap])[-_][A-Za-z0-9_]{16,}$"],
    "clipboardKeepPaused":false,"clipboardPaused":false,"pasteShortcut":"Ctrl+Shift+V"})");
  Json j = settings_to_json(AppSettings{});
  ASSERT_EQ(j.size(), 54u);
  // The two service addresses: the project's Gitee page and the Zhipu API base.
  const std::string feed = j["updateFeedUrl"], ai = j["aiBaseUrl"];
  EXPECT_EQ(feed.rfind("https://gitee.com/", 0), 0u) << feed;
  EXPECT_TRUE(ai.starts_with("https://") && ai.ends_with("/api/paas/v4")) << ai;
  j["updateFeedUrl"] = "GITEE";
  j["aiBaseUrl"] = "ZHIPU";
  std::vector<std::string> keys, expected_keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  for (auto it = expected.begin(); it != expected.end(); ++it) expected_keys.push_back(it.key());
  EXPECT_EQ(keys, expected_keys);
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    EXPECT_EQ(j[it.key()], it.value()) << it.key();
    EXPECT_EQ(j[it.key()].type(), it.value().type()) << it.key();  // 1.0 stays a float, 5 an integer
  }
  // Compact: no whitespace between tokens.
  EXPECT_EQ(settings_to_json(AppSettings{}).dump().find(": "), std::string::npos);
}

TEST(SettingsJson, MissingKeysTakeDefaultsAndUnknownKeysAreDropped) {
  auto s = settings_from_json(Json{{"theme", "starry"}, {"petScale", 3.0}, {"futureKey", 1}});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().theme, "starry");
  EXPECT_EQ(s.value().pet_scale, 3.0);  // stored as sent; readers clamp
  EXPECT_EQ(s.value().cat_sleep_minutes, 5u);
  EXPECT_FALSE(settings_to_json(s.value()).contains("futureKey"));
}

TEST(SettingsJson, ARecordOfTheVersionBeforeTheClipboardSettingsKeepsTodaysBehaviour) {
  auto s = settings_from_json(Json{{"theme", "starry"}, {"sedentaryReminderMinutes", 30}});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().clipboard_history_limit, 200u);
  EXPECT_EQ(s.value().clipboard_image_limit, 36u);
  EXPECT_FALSE(s.value().clipboard_keep_paused);
  EXPECT_EQ(s.value().paste_shortcut, "Ctrl+Shift+V");
  EXPECT_EQ(s.value().clipboard_ignored_apps, AppSettings{}.clipboard_ignored_apps);
}

TEST(SettingsJson, IntegersAreAcceptedForNumbers) {
  auto s = settings_from_json(Json{{"petOpacity", 1}});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().pet_opacity, 1.0);
}

struct BadCase {
  const char* key;
  Json value;
};

class SettingsWrongType : public ::testing::TestWithParam<BadCase> {};

TEST_P(SettingsWrongType, MakesTheWholeDocumentUnreadable) {
  auto s = settings_from_json(Json{{GetParam().key, GetParam().value}});
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find(GetParam().key), std::string::npos) << s.error();
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsWrongType,
                         ::testing::Values(BadCase{"theme", 1}, BadCase{"petVisible", "yes"},
                                           BadCase{"petScale", "1"}, BadCase{"catSleepMinutes", -1},
                                           BadCase{"catSleepMinutes", 2.5},
                                           BadCase{"catSleepMinutes", 4294967296ull},
                                           BadCase{"dailyKeyGoal", nullptr},
                                           BadCase{"messengerQuickPhrases", Json::array({1})},
                                           BadCase{"messengerQuickPhrases", "a"}));

// `n` characters of three bytes each: bounds count characters, not bytes.
std::string chars(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += "猫";
  return text;
}

TEST(SettingsSizes, EveryTextSettingTakesItsBoundAndNotOneCharacterMore) {
  struct Case {
    const char* key;
    size_t max;
  };
  const Case cases[] = {
      // Choices and catalogue ids.
      {"theme", 256}, {"petMode", 256}, {"catCoat", 256}, {"catKeyboardLayout", 256}, {"characterId", 256},
      {"outfitId", 256}, {"accessoryId", 256}, {"keyboardSkinId", 256}, {"deskPropId", 256}, {"effectId", 256}, {"petPicture", 256},
      {"messengerProvider", 256}, {"messengerGiteeGistId", 256}, {"aiProvider", 256}, {"aiModel", 256},
      {"pasteShortcut", 256},
      // Names and the pairing code.
      {"userName", 256}, {"messengerNickname", 256}, {"messengerRoomCode", 256},
      // Addresses.
      {"updateFeedUrl", 2048}, {"messengerCloudUrl", 2048}, {"messengerNtfyServer", 2048},
      {"aiBaseUrl", 2048},
      // Keys and tokens.
      {"messengerCloudKey", 4096}, {"messengerGiteeToken", 4096}, {"aiApiKey", 4096},
      // The avatar picture's data URL.
      {"userAvatar", 1'000'000},
  };
  size_t text_keys = 0;
  const Json defaults = settings_to_json(AppSettings{});
  for (const Json& value : defaults) text_keys += value.is_string();
  EXPECT_EQ(std::size(cases), text_keys);  // every text setting is in the table
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(settings_text_limit(c.key), c.max);
    Json doc = settings_to_json(AppSettings{});
    doc[c.key] = chars(c.max);
    EXPECT_TRUE(check_settings_sizes(settings_from_json(doc).value()).ok());
    doc[c.key] = chars(c.max + 1);
    const Status over = check_settings_sizes(settings_from_json(doc).value());
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "设置项“" + std::string(c.key) + "”过长（最多 " + std::to_string(c.max) + " 个字符）");
  }
  EXPECT_TRUE(check_settings_sizes(AppSettings{}).ok());
}

TEST(SettingsSizes, QuickPhrasesAreBoundedInNumberAndEachInLength) {
  struct Case {
    const char* name;
    std::vector<std::string> phrases;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"at both bounds", std::vector<std::string>(100, chars(256)), ""},
      {"none", {}, ""},
      {"one phrase too many", std::vector<std::string>(101, "💧"), "设置项“messengerQuickPhrases”的条目过多（最多 100 条）"},
      {"one phrase too long", {"💧 记得喝口水", chars(257)}, "设置项“messengerQuickPhrases”中有一条过长（最多 256 个字符）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings s;
    s.messenger_quick_phrases = c.phrases;
    const Status checked = check_settings_sizes(s);
    EXPECT_EQ(checked.ok() ? "" : checked.error(), c.error);
  }
}

}  // namespace
}  // namespace kittora
