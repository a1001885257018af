#include "core/tray_actions.h"

#include <gtest/gtest.h>

#include <string>

namespace kittora {
namespace {

TEST(TrayActionsTest, EachMenuItemRunsItsOwnActionAndNothingElseRunsAny) {
  std::string ran;
  TrayActions actions;
  actions.open_dashboard = [&ran] { ran += "open "; };
  actions.toggle_pet = [&ran] { ran += "pet "; };
  actions.toggle_click_through = [&ran] { ran += "through "; };
  actions.reset_pos = [&ran] { ran += "reset "; };
  actions.quit = [&ran] { ran += "quit "; };
  const struct {
    const char* id;
    const char* runs;  // empty: no action
  } cases[] = {
      {"open_dashboard", "open "}, {"toggle_pet", "pet "},   {"toggle_click_through", "through "},
      {"reset_pos", "reset "},     {"quit", "quit "},        {"", ""},
      {"Quit", ""},                {"quit ", ""},            {"open", ""},
  };
  for (const auto& c : cases) {
    ran.clear();
    if (const auto* action = actions.find(c.id)) (*action)();
    EXPECT_EQ(ran, c.runs) << '"' << c.id << '"';
  }
  // An item whose action was left empty does nothing.
  actions.quit = nullptr;
  EXPECT_EQ(actions.find("quit"), nullptr);
}

}  // namespace
}  // namespace kittora
