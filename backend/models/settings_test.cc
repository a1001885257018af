#include "models/settings.h"

#include <gtest/gtest.h>

namespace kittora {
namespace {

TEST(SettingsJson, WritesAll43KeysInOrderWithDefaults) {
  Json j = settings_to_json(AppSettings{});
  ASSERT_EQ(j.size(), 43u);
  EXPECT_EQ(j.begin().key(), "theme");
  EXPECT_EQ((--j.end()).key(), "sedentaryReminderMinutes");
  EXPECT_EQ(j["messengerNickname"], "Nimbi主人");
  EXPECT_EQ(j["messengerQuickPhrases"].size(), 4u);
  EXPECT_EQ(j["dailyKeyGoal"], 5000);
  // Compact: no whitespace between tokens.
  EXPECT_EQ(j.dump().find(": "), std::string::npos);
}

TEST(SettingsJson, MissingKeysTakeDefaultsAndUnknownKeysAreDropped) {
  auto s = settings_from_json(Json{{"theme", "starry"}, {"petScale", 3.0}, {"futureKey", 1}});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().theme, "starry");
  EXPECT_EQ(s.value().pet_scale, 3.0);  // stored as sent; readers clamp
  EXPECT_EQ(s.value().cat_sleep_minutes, 5u);
  EXPECT_FALSE(settings_to_json(s.value()).contains("futureKey"));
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

}  // namespace
}  // namespace kittora
