#include "shell/key_order.h"

#include <algorithm>

namespace kittora {

bool KeyOrder::hold_press(int64_t now_us) {
  if (sent_ <= confirmed_) return false;
  last_seen_ = -1;
  stalls_ = 0;
  moved_at_us_ = now_us;
  return true;
}

bool KeyOrder::may_release(int64_t seen, int64_t now_us) {
  if (seen >= sent_) {
    confirmed_ = sent_;
    return true;
  }
  if (seen > last_seen_) {
    last_seen_ = seen;
    stalls_ = 0;
    moved_at_us_ = now_us;
    return false;
  }
  ++stalls_;
  if (seen < 0 || (stalls_ >= kMaxStalls && now_us - moved_at_us_ >= kMinStallUs)) {
    sent_ = confirmed_ = std::max<int64_t>(seen, 0);
    return true;
  }
  return false;
}

}  // namespace kittora
