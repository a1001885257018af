#include "extensions/update_check.h"

#include "updater/installer.h"

namespace kittora {

Json update_check_result(const std::string& feed_url, bool package_managed) {
  const bool configured = !feed_url.empty();
  if (package_managed) {
    return Json{
        {"currentVersion", kCurrentVersion},
        {"apiVersion", 1},
        {"status", "package_managed"},
        {"latestVersion", kCurrentVersion},
        {"releaseNotes", kPackageManaged},
        {"downloadUrl", nullptr},
        {"endpointUrl", feed_url},
    };
  }
  return Json{
      {"currentVersion", kCurrentVersion},
      {"apiVersion", 1},
      {"status", configured ? "ready_for_remote" : "unconfigured"},
      {"latestVersion", kCurrentVersion},
      {"releaseNotes",
       configured ? "升级源地址已保存：" + feed_url +
                        "。当接入线上发布清单后，可直接比对版本号并引导下载新版本安装包或衣橱扩展包。"
                  : std::string("已预留标准在线升级接口（支持配置 JSON 版本清单地址，例如 GitHub Releases / "
                                "自建服务器 manifest.json）。当前为离线单机模式，已是最新版本。")},
      {"downloadUrl", configured ? Json(feed_url) : Json(nullptr)},
      {"endpointUrl", feed_url},
  };
}

}  // namespace kittora
