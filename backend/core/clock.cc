#include "core/clock.h"

#include <cstdio>
#include <ctime>

#include "core/system_calendar.h"

namespace kittora {

namespace {
std::string fmt(const char* pattern, const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, pattern, t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

LocalTime from_tm(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
}  // namespace

std::string format_date(const LocalTime& t) { return fmt("%04d-%02d-%02d", t); }
std::string format_hm(const LocalTime& t) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
  return buf;
}
std::string format_date_hm(const LocalTime& t) { return fmt("%04d-%02d-%02d %02d:%02d", t); }
std::string format_date_time(const LocalTime& t) { return fmt("%04d-%02d-%02d %02d:%02d:%02d", t); }

int64_t Clock::unix_seconds() const {
  int64_t ms = unix_ms();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

LocalTime SystemClock::local_now() const {
  return from_tm(local_calendar(std::time(nullptr)));
}

int64_t SystemClock::unix_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Clock::Mono SystemClock::monotonic() const { return std::chrono::steady_clock::now(); }

LocalTime FakeClock::local_now() const {
  std::lock_guard<std::mutex> g(mu_);
  return local_;
}
int64_t FakeClock::unix_ms() const {
  std::lock_guard<std::mutex> g(mu_);
  return unix_ms_;
}
Clock::Mono FakeClock::monotonic() const {
  std::lock_guard<std::mutex> g(mu_);
  return mono_;
}
void FakeClock::set_local(const LocalTime& t) {
  std::lock_guard<std::mutex> g(mu_);
  local_ = t;
}
void FakeClock::set_unix_ms(int64_t ms) {
  std::lock_guard<std::mutex> g(mu_);
  unix_ms_ = ms;
}
void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard<std::mutex> g(mu_);
  int64_t before_ms = unix_ms_;
  mono_ += d;
  unix_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // Local time follows whole seconds of Unix time (calendar arithmetic in UTC).
  int64_t whole = unix_ms_ / 1000 - before_ms / 1000;
  if (whole != 0) {
    std::tm tm{};
    tm.tm_year = local_.year - 1900;
    tm.tm_mon = local_.month - 1;
    tm.tm_mday = local_.day;
    tm.tm_hour = local_.hour;
    tm.tm_min = local_.minute;
    tm.tm_sec = local_.second;
    local_ = from_tm(utc_calendar(utc_seconds(tm) + static_cast<std::time_t>(whole)));
  }
}

}  // namespace kittora
