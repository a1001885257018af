#pragma once
// Ordered JSON keeps the key order of every record as it is written.
#include <nlohmann/json.hpp>

namespace kittora {
using Json = nlohmann::ordered_json;
}
