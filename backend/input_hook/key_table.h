#pragma once
// The key table: what a Windows virtual-key code is counted as, shown as,
// which hand and keyboard zone it belongs to, and its web KeyboardEvent code.
#include <cstdint>
#include <string>

namespace kittora {

struct KeyInfo {
  std::string key_code;  // "A", "D1", "LSHIFT", "VK_65", ...
  std::string label;     // "A", "1", "Shift", "K65", ...
  const char* hand;      // "left" or "right"
  uint32_t zone;         // 0 far left .. 3 far right
};

KeyInfo describe_key(uint32_t vk);
// The web code ("KeyA", "Digit1", "ShiftLeft", ...) or nullptr for keys the
// renderer has no key for.
const char* vk_to_web_code(uint32_t vk);

}  // namespace kittora
