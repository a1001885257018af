#pragma once
// Whole-day arithmetic on local calendar dates ("%Y-%m-%d"), across month and
// year ends, without any time of day.
#include <chrono>
#include <optional>
#include <string>

namespace kittora {

struct CivilDate {
  std::chrono::year_month_day ymd;

  CivilDate plus_days(int days) const {
    return {std::chrono::year_month_day{std::chrono::sys_days{ymd} + std::chrono::days{days}}};
  }
  std::string format() const;
};

std::optional<CivilDate> parse_date(const std::string& text);

}  // namespace kittora
