// The pieces of a request that need no network: addresses, status messages, media types.
#include <gtest/gtest.h>

#include "saas/cloud_ocr.hpp"
#include "saas/http.hpp"
#include "saas/requests.hpp"
#include "saas/url.hpp"

namespace {

// Checks what is settled before or after the network is used: error texts for a status, the base
// address, parsed URLs, the media type, and the refusals of http_send. The address cases belong
// together: a base is trimmed, a URL is parsed into a normal form, and the parsed host tells
// whether it is loopback, where plain HTTP is not refused for the key. A refusal comes back as an
// error text, and the one for plain HTTP masks user and password.
TEST(SaasRequests, MapHttpError) {
  // An empty body is replaced by the status's standard phrase; a body of two spaces is not empty
  // and stays. 599 has no phrase, so the message says Unknown error, where status_text uses its
  // own placeholder.
  const std::tuple<uint16_t, const char*, const char*> cases[] = {
      {401, "", "Unauthorized: Check API key. Unauthorized"},
      {401, "bad key", "Unauthorized: Check API key. bad key"},
      {403, "", "Forbidden: Not owner or missing scope. Forbidden"},
      {404, "{\"e\":1}", "Not found. {\"e\":1}"},
      {422, "", "Invalid input. Unprocessable Entity"},
      {502, "", "Upstream provider error. Bad Gateway"},
      {500, "", "HTTP 500: Internal Server Error"},
      {599, "", "HTTP 599: Unknown error"},
      {429, "slow down", "HTTP 429: slow down"},
      {500, "  ", "HTTP 500:   "},
      {302, "", "HTTP 302: Found"},
  };
  for (const auto& [status, body, message] : cases) EXPECT_EQ(saas::map_http_error(status, body), message);
  EXPECT_EQ(saas::status_text(201), "201 Created");
  EXPECT_EQ(saas::status_text(599), "599 <unknown status code>");
}

TEST(SaasRequests, BaseNormalisation) {
  // Whitespace is trimmed first, then trailing slashes, and neither step is run again: " / /"
  // becomes "/ /", then "/ ", and that last space stays.
  const std::pair<const char*, const char*> cases[] = {
      {"https://h//\n", "https://h"},
      {"  https://h/api/ ", "https://h/api"},
      {"https://h/ /", "https://h/ "},
      {"\u3000https://h\u00a0", "https://h"},
      {" / /", "/ "},
      {"", ""},
      {"https://h/a//b", "https://h/a//b"},
  };
  for (const auto& [base, normal] : cases) EXPECT_EQ(saas::normalize_base_url(base), normal) << base;
}

TEST(SaasRequests, UrlsInTheirNormalForm) {
  // The scheme's default port is dropped, dots in the path are resolved and a backslash counts as
  // a slash. In 0x7f.1 the last part fills the remaining three bytes, giving 127.0.0.1. In
  // localhost:8080/rest/providers the part before the colon is read as a scheme, so it parses.
  const std::pair<const char*, const char*> cases[] = {
      {"https://127.0.0.1:8443/rest/providers", "https://127.0.0.1:8443/rest/providers"},
      {"HTTPS://Example.COM:443/rest/jobs", "https://example.com/rest/jobs"},
      {"http://h:80", "http://h/"},
      {"https://h/rest/jobs/status?id=a b", "https://h/rest/jobs/status?id=a%20b"},
      {"https://h/rest/jobs/status?id=a&x=1", "https://h/rest/jobs/status?id=a&x=1"},
      {"https://h/rest/jobs/status?id=a#frag ment", "https://h/rest/jobs/status?id=a#frag%20ment"},
      {"https://h/ /rest/providers", "https://h/%20/rest/providers"},
      {"https://h/a/../b/./c", "https://h/b/c"},
      {"https://h\\x\\y", "https://h/x/y"},
      {"https://user:pw@h/p", "https://user:pw@h/p"},
      {"https://0x7f.1/p", "https://127.0.0.1/p"},
      {"https://[::1]:9/p", "https://[::1]:9/p"},
      {"localhost:8080/rest/providers", "localhost:8080/rest/providers"},
      {"ftp://h/rest/providers", "ftp://h/rest/providers"},
      {"https://h/\u00e9", "https://h/%C3%A9"},
  };
  for (const auto& [text, normal] : cases) {
    auto url = saas::parse_url(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->text(), normal) << text;
  }
  for (const char* text : {"", "/rest/providers", "127.0.0.1:8080/rest", "https://", "https://h:99999/",
                           "https://h:x/", "https://a b/", "https://300.1.1.1/"}) {
    EXPECT_FALSE(saas::parse_url(text)) << text;
  }
  EXPECT_EQ(saas::parse_url("https://h/p?id=x#y")->text_without_fragment(), "https://h/p?id=x");
}

TEST(SaasRequests, LoopbackHostsAndMaskedUserinfo) {
  for (const char* text : {"http://127.0.0.1/", "http://127.9.8.7:1/", "http://localhost/", "http://[::1]/",
                           "http://127.1/", "http://0x7f.0.0.1/", "http://2130706433/"})
    EXPECT_TRUE(saas::parse_url(text)->host_is_loopback()) << text;
  // Names that only look like a loopback address: anyone can register them.
  for (const char* text : {"http://128.0.0.1/", "http://localhost.example/", "http://127.0.0.1.example/",
                           "http://127.0.0.1.attacker.example9/", "http://127.attacker.9x9/", "http://127.0.0.1-9/",
                           "http://127.0.0.1%2eexample9/", "http://127.0.0.1_1/", "http://127-0-0-1.example/",
                           "http://localhost9/", "http://[::2]/", "http://1127.0.0.1.example1/"})
    EXPECT_FALSE(saas::parse_url(text)->host_is_loopback()) << text;
  // An @ after the host's slash belongs to the path and is left alone.
  EXPECT_EQ(saas::mask_userinfo("https://u:secret@h/p@q"), "https://***@h/p@q");
  EXPECT_EQ(saas::mask_userinfo("https://h/p@q"), "https://h/p@q");
}

TEST(SaasRequests, RefusedBeforeAnythingIsSent) {
  const auto send = [](const std::string& url, const std::string& key = "k") {
    saas::HttpRequest r;
    r.url = url;
    r.timeout_ms = 1000;
    r.headers.emplace_back("X-API-Key", key);
    auto got = saas::http_send(r);
    return got ? std::string("<sent>") : got.error();
  };
  // A text that is no URL gives a bare message; one that parses but comes with an unusable scheme
  // or header value is named in it.
  EXPECT_EQ(send("/rest/providers"), "builder error");
  EXPECT_EQ(send("localhost:8080/rest/providers"), "builder error for url (localhost:8080/rest/providers)");
  EXPECT_EQ(send("ftp://h/rest/providers"), "builder error for url (ftp://h/rest/providers)");
  EXPECT_EQ(send("https://127.0.0.1:1/x", "a\nb"), "builder error for url (https://127.0.0.1:1/x)");
  EXPECT_EQ(send("https://127.0.0.1:1/x", "a\x7f"), "builder error for url (https://127.0.0.1:1/x)");
  EXPECT_EQ(send("http://example.com/rest/providers"),
            "Refusing to send the API key over unencrypted HTTP: http://example.com/rest/providers");
  EXPECT_EQ(send("http://127.0.0.1.attacker.example9/x"),
            "Refusing to send the API key over unencrypted HTTP: http://127.0.0.1.attacker.example9/x");
  EXPECT_EQ(send("http://u:pw@example.com/x"), "Refusing to send the API key over unencrypted HTTP: http://***@example.com/x");
}

TEST(SaasCloudOcr, MediaTypeByName) {
  // The last extension decides, whatever its case, and the names here that do not end in png, gif
  // or webp are given as JPEG: a.png.bmp ends in bmp.
  const std::pair<const char*, const char*> cases[] = {
      {"x.PNG", "image/png"}, {"x.Png", "image/png"},   {"a.gif", "image/gif"}, {"a.webp", "image/webp"},
      {"a.jpg", "image/jpeg"}, {"a.tiff", "image/jpeg"}, {"noext", "image/jpeg"}, {"a.png.bmp", "image/jpeg"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(saas::mime_for_path(path), mime) << path;
}

}  // namespace
