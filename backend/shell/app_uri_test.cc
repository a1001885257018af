#include "shell/app_uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kittora::app_uri {
namespace {

TEST(AppUriTest, FileForPath) {
  const struct {
    std::string path;
    std::optional<std::string> expected;
  } cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/vendor/three.min.js", "/vendor/three.min.js"},
      {"/audio/purring%2Dcat.mp3", "/audio/purring-cat.mp3"},
      {"/assets/%E4%B8%AD.png", "/assets/\xE4\xB8\xAD.png"},
      {"/../secret", std::nullopt},
      {"/vendor/%2E%2E/x", std::nullopt},
      {"/vendor/./x", std::nullopt},
      {"/a//b", std::nullopt},
      {"/vendor/", std::nullopt},
      {"/a%5Cb", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/bad%4", std::nullopt},
      {"/bad%zz", std::nullopt},
      {"relative.js", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_for_path(c.path), c.expected);
  }
}

TEST(AppUriTest, OnlyOurOriginIsOurs) {
  EXPECT_EQ(page_url("pet"), "kittora://app/index.html?view=pet");
  EXPECT_EQ(page_url("dashboard", "software"), "kittora://app/index.html?view=dashboard&quality=software");
  EXPECT_TRUE(is_app_url("kittora://app/index.html?view=dashboard"));
  EXPECT_TRUE(is_app_url("kittora://app"));
  EXPECT_FALSE(is_app_url("kittora://apple/index.html"));
  EXPECT_FALSE(is_app_url("kittora://app.example.com/"));
  EXPECT_FALSE(is_app_url("https://app/index.html"));
  EXPECT_FALSE(is_app_url("about:blank"));
}

TEST(AppUriTest, MimeTypes) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/assets/index-E9cF4nZh.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/audio/purring-cat.mp3"), "audio/mpeg");
  EXPECT_EQ(mime_type_for("/LICENSE"), "application/octet-stream");
}

}  // namespace
}  // namespace kittora::app_uri
