// A fake cloud OCR service for the tests: HTTPS on 127.0.0.1 with a certificate made when the
// service starts, recording every request and answering through a handler the test sets.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../util/test_support.hpp"

namespace test_saas {

// Runs an HTTPS server on its own thread that records requests and hands them to a callback. The
// constructor makes the certificate, binds a port and waits until the server runs, so base() and
// port() are usable at once; a client must trust cert_file() before it connects. The server's
// threads and the test share the request list and the handler, both guarded by one mutex. Set the
// handler with on_request before sending, or the request is recorded and gets the library's
// default answer.
struct Recorded {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // by name, as the server library keeps them
  std::string body;

  // Compares names without regard to case and returns the first match; a missing header gives a
  // marker text, so an empty value can be told from an absent one.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return "<absent>";
  }
  bool has_header(const std::string& name) const { return header(name) != "<absent>"; }
};

// A self-signed certificate for 127.0.0.1 and its key, written as PEM files into `dir`.
inline void make_certificate(const std::filesystem::path& cert_file, const std::filesystem::path& key_file) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
  // The field counts from zero: 2 means X.509 version 3, which the extensions below need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(getpid()));
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // A client that connects by address looks for it in the subject alternative names; CA:TRUE lets
  // the certificate serve as its own trust root.
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes after the fields and extensions, since the signature covers them.
  X509_sign(cert, key, EVP_sha256());
  FILE* c = std::fopen(cert_file.c_str(), "w");
  FILE* k = std::fopen(key_file.c_str(), "w");
  if (!c || !k) throw std::runtime_error("cannot write the test certificate");
  PEM_write_X509(c, cert);
  PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(c);
  std::fclose(k);
  X509_free(cert);
  EVP_PKEY_free(key);
}

class FakeService {
 public:
  using Handler = std::function<void(const Recorded&, httplib::Response&)>;

  FakeService() {
    cert_file_ = dir_.path() / "cert.pem";
    const auto key_file = dir_.path() / "key.pem";
    make_certificate(cert_file_, key_file);
    server_ = std::make_unique<httplib::SSLServer>(cert_file_.c_str(), key_file.c_str());
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      Recorded r{req.method, req.target, {}, req.body};
      for (const auto& [k, v] : req.headers) {
        // These four are put in by the server library, not sent by the client.
        if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") r.headers.emplace_back(k, v);
      }
      // The handler is copied under the lock but runs outside it, so it may call requests() or
      // on_request() without a deadlock.
      Handler h;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(r);
        h = handler_;
      }
      if (h) h(r, res);
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the fake service");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that runs: wait for it, so a short test cannot stop it early.
    while (!server_->is_running()) std::this_thread::yield();
  }
  ~FakeService() {
    // listen_after_bind() returns once the server stops; joining before that would wait forever,
    // and destroying a joinable thread ends the program.
    server_->stop();
    thread_.join();
  }
  // The route callbacks hold this, so the object must stay where it was built.
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  void on_request(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<Recorded> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& cert_file() const { return cert_file_; }

 private:
  testing_support::TempDir dir_;
  std::filesystem::path cert_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Recorded> requests_;
  Handler handler_;
};

}  // namespace test_saas
