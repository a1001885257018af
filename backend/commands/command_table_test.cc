#include "commands/command_table.h"

#include <gtest/gtest.h>

namespace kittora {
namespace {

class CommandTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.add("probe",
              {{"s", ArgType::kString}, {"b", ArgType::kBool}, {"n", ArgType::kNumber}, {"u", ArgType::kU32},
               {"big", ArgType::kU64}, {"i", ArgType::kI64}, {"maybe", ArgType::kNullableString},
               {"size", ArgType::kNullableU64}},
              [this](const Json& args) -> Result<Json> {
                ++runs;
                return args;
              });
  }
  Json good() {
    return Json{{"s", "x"}, {"b", true}, {"n", 1.5}, {"u", 4294967295u}, {"big", 1}, {"i", -3}};
  }
  CommandTable table;
  int runs = 0;
};

TEST_F(CommandTableTest, WellTypedArgumentsReachTheHandler) {
  auto r = table.call("probe", good());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(runs, 1);
  Json with_nulls = good();
  with_nulls["maybe"] = nullptr;
  with_nulls["size"] = 10;
  EXPECT_TRUE(table.call("probe", with_nulls).ok());
}

TEST_F(CommandTableTest, RejectsBadArgumentsBeforeRunningAnything) {
  struct Case {
    const char* key;
    Json value;  // null Json with erase=true means "missing"
    bool erase;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"s", nullptr, true, "argument \"s\" is missing"},
      {"s", 5, false, "argument \"s\" must be a string"},
      {"b", "true", false, "argument \"b\" must be true or false"},
      {"n", "1", false, "argument \"n\" must be a number"},
      {"u", -1, false, "argument \"u\" must be a whole number from 0 to 4294967295"},
      {"u", 1.5, false, "argument \"u\" must be a whole number from 0 to 4294967295"},
      {"u", 4294967296ull, false, "argument \"u\" must be a whole number from 0 to 4294967295"},
      {"big", -1, false, "argument \"big\" must be a whole number of 0 or more"},
      {"i", 2.5, false, "argument \"i\" must be a whole number"},
      {"maybe", 3, false, "argument \"maybe\" must be a string or null"},
      {"size", -5, false, "argument \"size\" must be a whole number of 0 or more, or null"},
  };
  for (const Case& c : cases) {
    Json args = good();
    if (c.erase) args.erase(c.key);
    else args[c.key] = c.value;
    auto r = table.call("probe", args);
    ASSERT_FALSE(r.ok()) << c.key;
    EXPECT_EQ(r.error(), std::string("command \"probe\": ") + c.message);
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(CommandTableTest, UnknownCommandsAndNonObjectArgumentsAreRejected) {
  auto r = table.call("drop_tables", Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown command \"drop_tables\"");
  EXPECT_FALSE(table.call("probe", Json::array()).ok());
  EXPECT_EQ(runs, 0);
}

TEST_F(CommandTableTest, SettingsArgumentIsDecodedStrictly) {
  table.add("save", {{"settings", ArgType::kSettings}}, [](const Json&) -> Result<Json> { return Json(true); });
  EXPECT_TRUE(table.call("save", Json{{"settings", Json{{"theme", "starry"}}}}).ok());
  auto r = table.call("save", Json{{"settings", Json{{"petScale", "big"}}}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("petScale"), std::string::npos);
}

TEST_F(CommandTableTest, AHandlerExceptionBecomesAnErrorText) {
  table.add("throws", {}, [](const Json&) -> Result<Json> { throw std::runtime_error("disk on fire"); });
  auto r = table.call("throws", Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "disk on fire");
}

}  // namespace
}  // namespace kittora
