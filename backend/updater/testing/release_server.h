#pragma once
// The release server of release_server.py on 127.0.0.1 for a test: https with
// a certificate made here (trusted only through cert()) and plain http beside
// it, serving the files of `root`. Stops with the object.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "testing/child_process.h"
#include "testing/test_support.h"

namespace kittora::testing {

class ReleaseServer {
 public:
  explicit ReleaseServer(const std::filesystem::path& root) {
    const std::filesystem::path d = certs_.path();
    const std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout '" + (d / "key.pem").string() + "' -out '" + (d / "cert.pem").string() + "' >/dev/null 2>&1";
    if (std::system(make_cert.c_str()) != 0) return;
    ChildOptions options;
    options.args = {std::string(KITTORA_SOURCE_DIR) + "/backend/updater/testing/release_server.py", "--cert",
                    (d / "cert.pem").string(), "--key", (d / "key.pem").string(), "--root", root.string(), "--http"};
    options.stderr_mode = ChildStderr::kDiscard;  // a client that hangs up is no news
    server_ = std::make_unique<ChildProcess>("/usr/bin/python3", options);
    auto https = server_->read_line();
    auto http = server_->read_line();
    if (https && http) {
      std::sscanf(https->c_str(), "https %d", &https_port_);
      std::sscanf(http->c_str(), "http %d", &http_port_);
    }
  }

  bool started() const { return https_port_ > 0 && http_port_ > 0; }
  std::string https(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(https_port_) + path; }
  std::string http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http_port_) + path; }
  std::filesystem::path cert() const { return certs_.path() / "cert.pem"; }

 private:
  TempDir certs_;
  std::unique_ptr<ChildProcess> server_;  // killed with the object
  int https_port_ = 0;
  int http_port_ = 0;
};

}  // namespace kittora::testing
