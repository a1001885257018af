#pragma once
// One clock for local calendar time, Unix time and the monotonic clock, so that
// day rollover, the keys-per-minute window, active seconds and streaks can be
// driven deterministically in tests.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kittora {

struct LocalTime {
  int year = 1970, month = 1, day = 1;  // month 1-12
  int hour = 0, minute = 0, second = 0;
};

std::string format_date(const LocalTime& t);            // "%Y-%m-%d"
std::string format_hm(const LocalTime& t);              // "%H:%M"
std::string format_date_hm(const LocalTime& t);         // "%Y-%m-%d %H:%M"
std::string format_date_time(const LocalTime& t);       // "%Y-%m-%d %H:%M:%S"

class Clock {
 public:
  using Mono = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual LocalTime local_now() const = 0;
  virtual int64_t unix_ms() const = 0;
  virtual Mono monotonic() const = 0;

  int64_t unix_seconds() const;
  std::string today() const { return format_date(local_now()); }
};

// The real clocks of the machine (local time zone of the process).
class SystemClock final : public Clock {
 public:
  LocalTime local_now() const override;
  int64_t unix_ms() const override;
  Mono monotonic() const override;
};

// A settable clock for tests; thread-safe.
class FakeClock final : public Clock {
 public:
  LocalTime local_now() const override;
  int64_t unix_ms() const override;
  Mono monotonic() const override;

  void set_local(const LocalTime& t);
  void set_unix_ms(int64_t ms);
  // Moves monotonic time and Unix time forward together (local time too,
  // within the same minute/hour fields only via set_local).
  void advance(std::chrono::nanoseconds d);

 private:
  mutable std::mutex mu_;
  LocalTime local_{2026, 12, 14, 10, 0, 0};
  int64_t unix_ms_ = 1'797'000'000'000;
  Mono mono_{std::chrono::hours(1000)};
};

}  // namespace kittora
