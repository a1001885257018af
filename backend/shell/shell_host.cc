#include "shell/shell_host.h"

namespace kittora {

std::string_view page_label(PageId page) { return page == PageId::kPet ? "pet" : "dashboard"; }

std::optional<PageId> page_from_label(std::string_view label) {
  if (label == "pet") return PageId::kPet;
  if (label == "dashboard") return PageId::kDashboard;
  return std::nullopt;
}

}  // namespace kittora
