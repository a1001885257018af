#pragma once
// AppSettings: the one record of user preferences, stored as a JSON document
// with camel-case keys in a fixed order. Every key is optional on read (a
// missing key takes its default), unknown keys are ignored, and a key of the
// wrong JSON type makes the whole document unreadable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kittora {

inline constexpr const char* kDefaultUpdateFeedUrl = "https://gitee.com/kittora/kittora";
inline constexpr const char* kDefaultAiBaseUrl = "https://open.bigmodel.cn/api/paas/v4";

// X(type-tag, field, "jsonKey", default) in the record's key order.
// appStatsEnabled: keys and clicks per program, off until the user turns it
// on; appStatsExcluded: programs never counted per program (password managers
// and the system's password prompts, by X11 WM_CLASS and Windows image name
// without ".exe", any case).
// The clipboard's defaults keep secrets out of the history: password managers
// (by window class or program name, compared without case), private keys and
// the usual access-token forms.
#define KITTORA_SETTINGS_FIELDS(X)                                                        \
  X(String, theme, "theme", "sunny")                                                      \
  X(Bool, pet_visible, "petVisible", true)                                                \
  X(Bool, pet_always_on_top, "petAlwaysOnTop", true)                                      \
  X(Number, pet_scale, "petScale", 1.0)                                                   \
  X(Number, pet_opacity, "petOpacity", 1.0)                                               \
  X(Bool, pet_click_through, "petClickThrough", false)                                    \
  X(Bool, show_pet_hud, "showPetHud", true)                                               \
  X(Bool, show_speech_bubble, "showSpeechBubble", true)                                   \
  X(Bool, auto_start, "autoStart", false)                                                 \
  X(String, pet_mode, "petMode", "cat3d")                                                 \
  X(String, cat_coat, "catCoat", "tuxedo")                                                \
  X(String, cat_keyboard_layout, "catKeyboardLayout", "65")                               \
  X(Bool, cat_left_mouse, "catLeftMouse", false)                                          \
  X(Bool, cat_idle_actions, "catIdleActions", true)                                       \
  X(U32, cat_sleep_minutes, "catSleepMinutes", 5)                                         \
  X(Bool, cat_purr_enabled, "catPurrEnabled", true)                                       \
  X(Bool, cat_show_key_labels, "catShowKeyLabels", true)                                  \
  X(String, character_id, "characterId", "cat_tuxedo")                                    \
  X(String, outfit_id, "outfitId", "piggy_pink")                                          \
  X(String, accessory_id, "accessoryId", "waterdrop_clip")                                \
  X(String, keyboard_skin_id, "keyboardSkinId", "sakura_cream")                           \
  X(String, desk_prop_id, "deskPropId", "latte_succulent")                                \
  X(String, effect_id, "effectId", "sakura")                                              \
  X(U64, daily_key_goal, "dailyKeyGoal", 5000)                                            \
  X(U32, kpm_burst_threshold, "kpmBurstThreshold", 120)                                   \
  X(String, update_feed_url, "updateFeedUrl", kDefaultUpdateFeedUrl)                      \
  X(String, user_name, "userName", "Nimbi")                                               \
  X(String, user_avatar, "userAvatar", "")                                                \
  X(Bool, messenger_enabled, "messengerEnabled", true)                                    \
  X(String, messenger_provider, "messengerProvider", "ntfy")                              \
  X(String, messenger_room_code, "messengerRoomCode", "")                                 \
  X(String, messenger_nickname, "messengerNickname", "Nimbi主人")                         \
  X(String, messenger_cloud_url, "messengerCloudUrl", "")                                 \
  X(String, messenger_cloud_key, "messengerCloudKey", "")                                 \
  X(String, messenger_gitee_token, "messengerGiteeToken", "")                             \
  X(String, messenger_gitee_gist_id, "messengerGiteeGistId", "")                          \
  X(StringList, messenger_quick_phrases, "messengerQuickPhrases",                         \
    (std::vector<std::string>{"💧 记得喝口水", "🍚 吃饭了吗", "💗 想你啦", "💤 别熬夜早点睡"})) \
  X(String, messenger_ntfy_server, "messengerNtfyServer", "")                             \
  X(String, ai_provider, "aiProvider", "zhipu")                                           \
  X(String, ai_base_url, "aiBaseUrl", kDefaultAiBaseUrl)                                  \
  X(String, ai_api_key, "aiApiKey", "")                                                   \
  X(String, ai_model, "aiModel", "glm-4v-flash")                                          \
  X(Bool, sedentary_reminder_enabled, "sedentaryReminderEnabled", true)                   \
  X(U32, sedentary_reminder_minutes, "sedentaryReminderMinutes", 45)                    \
  X(String, pet_picture, "petPicture", "")                                             \
  X(Bool, app_stats_enabled, "appStatsEnabled", false)                                  \
  X(StringList, app_stats_excluded, "appStatsExcluded",                                  \
    (std::vector<std::string>{"keepassxc", "keepass", "keepass2", "1password", "bitwarden", \
                              "seahorse", "gnome-keyring", "gcr-prompter", "kwalletmanager5", \
                              "kwalletd5", "enpass", "lastpass", "dashlane", "keeper",       \
                              "nordpass", "roboform", "pinentry", "pinentry-gtk-2",          \
                              "pinentry-qt", "polkit-gnome-authentication-agent-1",         \
                              "credentialuibroker", "consent", "logonui"}))   \
  X(U32, clipboard_history_limit, "clipboardHistoryLimit", 200)                           \
  X(U32, clipboard_image_limit, "clipboardImageLimit", 36)                                \
  X(StringList, clipboard_ignored_apps, "clipboardIgnoredApps",                           \
    (std::vector<std::string>{"keepassxc", "keepass2", "bitwarden", "1password", "enpass", \
                              "seahorse", "gnome-keyring"}))                              \
  X(StringList, clipboard_ignored_patterns, "clipboardIgnoredPatterns",                   \
    (std::vector<std::string>{"-----BEGIN [A-Z ]*PRIVATE KEY-----",                       \
                              "^(ghp|gho|github_pat|glpat|xox[bap])[-_][A-Za-z0-9_]{16,}$"})) \
  X(Bool, clipboard_keep_paused, "clipboardKeepPaused", false)                            \
  X(Bool, clipboard_paused, "clipboardPaused", false)                                     \
  X(String, paste_shortcut, "pasteShortcut", "Ctrl+Shift+V")

namespace settings_types {
using String = std::string;
using Bool = bool;
using Number = double;
using U32 = uint32_t;
using U64 = uint64_t;
using StringList = std::vector<std::string>;
}  // namespace settings_types

struct AppSettings {
#define KITTORA_DECLARE_FIELD(type, field, key, def) settings_types::type field = def;
  KITTORA_SETTINGS_FIELDS(KITTORA_DECLARE_FIELD)
#undef KITTORA_DECLARE_FIELD

  bool operator==(const AppSettings&) const = default;
};

// Programs never counted per program until the user takes them off the list.
std::vector<std::string> default_app_stats_excluded();

// All keys in order: the 43 of the first record, then the ones added since.
Json settings_to_json(const AppSettings& settings);
// Strict read: fails with a message naming the first wrongly typed key.
Result<AppSettings> settings_from_json(const Json& doc);

// The longest value a change of the settings may give the text setting `key`,
// in characters (Unicode scalar values); for messengerQuickPhrases, each
// phrase. 0 for a key that holds no text.
size_t settings_text_limit(std::string_view key);
// The most phrases messengerQuickPhrases may hold.
inline constexpr size_t kMaxQuickPhrases = 100;

// Whether a changed record fits the bounds above; otherwise the message to
// show, naming the first field over its bound ("设置项“userName”过长（最多 256
// 个字符）"). Only changes are checked: a stored record is read whatever its
// size, so nothing the user has is lost or cut.
Status check_settings_sizes(const AppSettings& settings);

// The three credential fields, sealed at rest and left out of exports.
inline constexpr const char* kCredentialKeys[] = {"aiApiKey", "messengerGiteeToken",
                                                  "messengerCloudKey"};

}  // namespace kittora
