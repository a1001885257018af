#pragma once
// The back end's update check: it contacts nothing and only reports whether
// an update source is configured. The page does the real check itself.
#include <string>

#include "core/json.h"
#include "core/version.h"

namespace kittora {

// UpdateCheckResult for the stored update source (trimmed by the caller).
// A program the system's package manager installed is never offered an
// update: its status is "package_managed" and its notes say so.
Json update_check_result(const std::string& feed_url, bool package_managed = false);

}  // namespace kittora
