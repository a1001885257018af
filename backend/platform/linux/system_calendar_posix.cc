#include "core/system_calendar.h"

namespace kittora {

std::tm local_calendar(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::tm utc_calendar(std::time_t t) {
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

std::time_t utc_seconds(std::tm calendar) { return timegm(&calendar); }

}  // namespace kittora
