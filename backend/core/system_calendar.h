#pragma once
// Calendar conversions of the C library that each system spells its own way
// (the thread-safe local/UTC breakdowns and the UTC inverse). The platform's
// file (platform/*/system_calendar_*.cc) is picked by the build.
#include <ctime>

namespace kittora {

std::tm local_calendar(std::time_t t);
std::tm utc_calendar(std::time_t t);
// The inverse of utc_calendar(); fields out of range carry over.
std::time_t utc_seconds(std::tm calendar);

}  // namespace kittora
