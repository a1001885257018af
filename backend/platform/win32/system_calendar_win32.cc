#include "core/system_calendar.h"

namespace kittora {

std::tm local_calendar(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

std::tm utc_calendar(std::time_t t) {
  std::tm out{};
  gmtime_s(&out, &t);
  return out;
}

std::time_t utc_seconds(std::tm calendar) { return _mkgmtime(&calendar); }

}  // namespace kittora
