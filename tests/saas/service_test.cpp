// The requests and the cloud recognition against a fake service over HTTPS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "../util/test_support.hpp"
#include "../app/support.hpp"
#include "fake_service.hpp"
#include "ocr/manager.hpp"
#include "saas/http.hpp"
#include "saas/saas.hpp"

namespace {

using testing_support::ScopedEnv;

using test_saas::FakeService;
using test_saas::Recorded;

// The fixture puts this value in the environment with blanks around it. Tests expect it without
// them in the X-API-Key header, and take_stdout() searches both output streams for it.
const char* const kKey = "sk-test-7Hq2-secret";

// Keeps just the lines that begin with "[saas]", in their order, so other output cannot disturb
// the exact comparisons in the tests. Searching backwards from position 0 can match only at the
// start of the line.
std::vector<std::string> saas_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("[saas]", 0) == 0) lines.push_back(line);
  }
  return lines;
}

void reply(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

// Capturing begins in SetUp() and runs for the whole test. Googletest allows one capture per
// stream at a time, so each one has to be collected before the next starts; take_stdout() and
// finish() keep that order.
class SaasService : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  // A test that did not call finish() is finished here, so its last output is still searched for
  // the key and shown.
  void TearDown() override {
    if (!done_) finish();
  }

  // What the requests printed since the last call; neither stream may carry the key.
  std::string take_stdout() {
    // Collecting also ends the capture. Both streams must be collected before the fputs calls
    // below, or the text would go back into a capture.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(kKey), std::string::npos) << out;
    EXPECT_EQ(err.find(kKey), std::string::npos) << err;
    // Assertion messages printed while capturing are shown now.
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    // Restarting gives the next call only what was printed after this one, which lets a test check
    // one request at a time.
    if (!done_) {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
    }
    return out;
  }
  // The flag is set first so that take_stdout() leaves the streams uncaptured and TearDown() does
  // not collect a second time.
  std::string finish() {
    done_ = true;
    return take_stdout();
  }

  std::string url(const std::string& path) const { return fake.base() + path; }

  // Has to stay above `roots`: members are initialised in the order of their declaration, and
  // `roots` asks this object for its certificate file.
  FakeService fake;
  // Points the session bus at a path under /nonexistent, so nothing looked up over the bus can
  // come from the desktop running the test.
  const ScopedEnv no_store{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
  // The blanks are deliberate: a header equal to kKey shows that they were trimmed off.
  const ScopedEnv key{"GLYPHTIDE_SAAS_API_KEY", (std::string("  ") + kKey + " ").c_str()};
  const ScopedEnv roots{"SSL_CERT_FILE", fake.cert_file().c_str()};
  bool done_ = false;
};

TEST_F(SaasService, ListProvidersCommand) {
  // The second provider has a null description and no isAsync. The expected result leaves the
  // description out and gives isAsync as false, while the empty name is kept.
  fake.on_request([](const Recorded&, httplib::Response& res) {
    reply(res, 200, R"([{"id":"b","name":"Beta","isAsync":true},{"id":"a","name":"","description":null}])");
  });
  test_app::FakeApp app;
  // Inside the raw string `\n` is a JSON escape, so the base address ends in two slashes and a
  // newline. The target checked below shows that all three are dropped. A null timeoutMs counts as
  // none given.
  const std::string args = R"({"args":{"baseUrl":")" + fake.base() + R"(//\n","timeoutMs":null}})";
  auto a = test_app::call("saas_list_providers", args, app::default_services(), app);
  ASSERT_TRUE(a.ok) << a.error();
  EXPECT_EQ(a.value.dump(), R"([{"id":"b","name":"Beta","isAsync":true},{"id":"a","name":"","isAsync":false}])");
  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/rest/providers");
  EXPECT_EQ(seen[0].header("X-API-Key"), kKey);
  EXPECT_FALSE(seen[0].has_header("Accept"));
  EXPECT_EQ(saas_lines(take_stdout()), std::vector<std::string>{"[saas] GET providers status=200 OK"});

  // Without trusting the test certificate the exchange fails and nothing is logged.
  const ScopedEnv system_roots("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
  auto untrusted = test_app::call("saas_list_providers", args, app::default_services(), app);
  EXPECT_EQ(untrusted.error(), "error sending request for url (" + url("/rest/providers") + ")");
  // Still the one request from the first call: the TLS handshake fails before any HTTP request is
  // sent.
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_TRUE(saas_lines(finish()).empty());
}

TEST_F(SaasService, OcrImageFollowsTheJobToTheResultEndpoint) {
  // Atomic because the handler runs while the test's own thread is blocked in the client call.
  std::atomic<int> polls = 0;
  fake.on_request([&](const Recorded& r, httplib::Response& res) {
    if (r.method == "POST") return reply(res, 200, R"({"id":"job-1","status":"pending","extra":1})");
    // The first poll makes the count 1 and gets "pending", the second makes it 2 and gets "done".
    // That answer has no result in it, which is what sends the client to the result endpoint.
    if (r.target == "/rest/jobs/status?id=job-1")
      return reply(res, 200, ++polls < 2 ? R"({"id":"job-1","status":"pending"})" : R"({"id":"job-1","status":"done"})");
    reply(res, 200, R"J({"pages":[{"markdown":"A ![img-1.png](img-1.png)"},{"markdown":"B"}]})J");
  });
  testing_support::TempDir dir;
  // The upper-case extension must still give image/png in the request body.
  const auto image = dir.path() / "x.PNG";
  testing_support::write_file(image, "PNGDATA");
  ocr::OcrManager manager;
  const saas::SaasOcrParams params{fake.base(), "prov", std::nullopt};
  auto text = manager.ocr_image(image.string(), "saas", std::nullopt, params);
  ASSERT_TRUE(text) << text.error();
  // The image reference goes but the blank before it stays, and the pages are joined by a rule: 2
  // + 7 + 1 = 10 characters, the len=10 of the last log line.
  EXPECT_EQ(*text, "A \n\n---\n\nB");

  const auto seen = fake.requests();
  // One POST, two polls and one request for the result.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].target, "/rest/jobs");
  // The 7 bytes of the file become 12 base64 characters, the last two of them padding; the first
  // log line reports the same 12.
  EXPECT_EQ(seen[0].body, R"({"providerId":"prov","documentBase64":"UE5HREFUQQ==","mime":"image/png","documentType":"image"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].has_header("Accept"));
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(seen[i].target, "/rest/jobs/status?id=job-1");
    EXPECT_EQ(seen[i].header("Accept"), "application/json");
  }
  EXPECT_EQ(seen[3].target, "/rest/jobs/result?id=job-1");
  for (const auto& r : seen) EXPECT_EQ(r.header("X-API-Key"), kKey);

  const std::string status_url = url("/rest/jobs/status?id=job-1");
  // The whole list is compared, so a missing, additional or reordered line fails the test. The
  // status in the creation answer is not a poll: "Poll 1/300" belongs to the first GET.
  const std::vector<std::string> expected = {
      "[saas] Preparing job: provider=prov mime=image/png docType=image base64_len=12",
      "[saas] POST " + url("/rest/jobs") +
          " | provider=prov documentType=Some(\"image\") hasBase64=true hasMime=true hasStorageId=false hasDocUrl=false",
      "[saas] Response status=200 OK body_len=43",
      R"([saas] Create job response: {"id":"job-1","status":"pending","extra":1})",
      "[saas] Parsed job: id=job-1 status=pending",
      "[saas] Created job job-1 with status pending",
      "[saas] GET job status: " + status_url,
      "[saas] GET job status response: status=200 OK body_len=33",
      "[saas] Poll 1/300: status=pending",
      "[saas] GET job status: " + status_url,
      "[saas] GET job status response: status=200 OK body_len=30",
      "[saas] Poll 2/300: status=done",
      "[saas] GET job result: " + url("/rest/jobs/result?id=job-1"),
      "[saas] Extracted text from result endpoint, len=10",
  };
  EXPECT_EQ(saas_lines(finish()), expected);
}

TEST_F(SaasService, FailureStatusesBecomeMessages) {
  // An empty body is replaced by the reason phrase of the status, or by "Unknown error" where
  // there is none, as for 599. A body of one blank is not empty and is kept, and a JSON body is
  // quoted as it came.
  const std::tuple<int, std::string, std::string> cases[] = {
      {401, "", "Unauthorized: Check API key. Unauthorized"},
      {403, "no", "Forbidden: Not owner or missing scope. no"},
      {404, R"({"detail":"gone"})", R"(Not found. {"detail":"gone"})"},
      {422, "bad", "Invalid input. bad"},
      {502, "", "Upstream provider error. Bad Gateway"},
      {500, "", "HTTP 500: Internal Server Error"},
      {599, "", "HTTP 599: Unknown error"},
      {500, " ", "HTTP 500:  "},
      {302, "", "HTTP 302: Found"},
  };
  for (const auto& [status, body, message] : cases) {
    // Status and body are copied because the handler stays installed in the fixture's fake, which
    // outlives the table.
    fake.on_request([&, status = status, body = body](const Recorded&, httplib::Response& res) {
      res.status = status;
      if (status == 302) res.set_header("Location", "https://elsewhere.invalid/steal");
      if (!body.empty()) res.set_content(body, "text/plain");
    });
    const size_t before = fake.requests().size();
    auto got = saas::list_providers(fake.base(), std::nullopt);
    ASSERT_FALSE(got) << status;
    EXPECT_EQ(got.error(), message);
    EXPECT_EQ(fake.requests().size(), before + 1) << "redirects are not followed";
    const auto lines = saas_lines(take_stdout());
    ASSERT_EQ(lines.size(), 2u) << status;
    EXPECT_EQ(lines[0], "[saas] GET providers status=" + saas::status_text(status));
    // The log shows the body as received, so an empty one leaves nothing after "Error: ", although
    // the returned message has a reason phrase.
    EXPECT_EQ(lines[1], "[saas] Error: " + body);
  }
}

TEST_F(SaasService, AddressesTimeOutsAndEmptyAnswers) {
  fake.on_request([](const Recorded& r, httplib::Response& res) {
    if (r.target.rfind("/rest/providers", 0) == 0) return reply(res, 200, "[]");
    if (r.target.rfind("/rest/jobs/result", 0) == 0) return reply(res, 200, R"({"b":1,"a":[2]})");
    if (r.target.rfind("/rest/jobs/status", 0) == 0) return reply(res, 200, R"({"id":"x","status":"s"})");
    res.status = 204;
  });
  // Ids are put into the address unescaped.
  const std::pair<std::string, std::string> ids[] = {
      {"a&b=1", "/rest/jobs/status?id=a&b=1"}, {"a#b", "/rest/jobs/status?id=a"}, {"a b", "/rest/jobs/status?id=a%20b"}};
  // In "a#b" the "#" starts a fragment, which a client does not send, so the service sees only
  // "a". In "a&b=1" the rest arrives as a second parameter.
  for (const auto& [id, target] : ids) {
    ASSERT_TRUE(saas::get_job_status(fake.base(), std::nullopt, id)) << id;
    EXPECT_EQ(fake.requests().back().target, target);
  }
  // The keys come back sorted, not in the order served. The base address ends in a slash here; a
  // doubled slash would miss the handler's prefixes and get the 204.
  EXPECT_EQ(saas::get_job_result(fake.base() + "/", 5000, "r").value().dump(), R"({"a":[2],"b":1})");

  // A zero time-out has passed before anything is sent; absent and 5000 ms let the answer in.
  const size_t before = fake.requests().size();
  EXPECT_EQ(saas::list_providers(fake.base(), 0).error(), "error sending request for url (" + url("/rest/providers") + ")");
  EXPECT_EQ(fake.requests().size(), before);
  EXPECT_TRUE(saas::list_providers(fake.base(), std::nullopt));
  EXPECT_TRUE(saas::list_providers(fake.base(), 5000));

  // 204 with no body is a success whose empty body is no JSON.
  saas::CreateJobParams params{.provider_id = "p"};
  EXPECT_EQ(saas::create_job(fake.base(), std::nullopt, params).error(), "EOF while parsing a value at line 1 column 0");
  const auto lines = saas_lines(take_stdout());
  // Earlier calls in this test have logged too, so the lines are counted from the end; this check
  // keeps the index below in range.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 3], "[saas] Response status=204 No Content body_len=0");
  EXPECT_EQ(lines.back(), "[saas] Failed to parse response: EOF while parsing a value at line 1 column 0");

  // Relative and unsupported addresses fail after the lines before sending.
  EXPECT_EQ(saas::get_job_status(" //", std::nullopt, "x").error(), "builder error");
  EXPECT_EQ(saas_lines(take_stdout()), std::vector<std::string>{"[saas] GET job status: /rest/jobs/status?id=x"});
  EXPECT_EQ(saas::list_providers("ftp://h", std::nullopt).error(), "builder error for url (ftp://h/rest/providers)");
}

TEST_F(SaasService, SlowAnswerHitsTheTimeOut) {
  // The answer is held back until the client has given up.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared by value because the handler can outlast the test body. It has to be set
  // before the fixture goes, or the handler would loop for ever.
  fake.on_request([release](const Recorded&, httplib::Response& res) {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reply(res, 200, "[]");
  });
  EXPECT_EQ(saas::list_providers(fake.base(), 50).error(), "error sending request for url (" + url("/rest/providers") + ")");
  *release = true;
}

TEST_F(SaasService, AnswersThatDoNotRead) {
  // An empty message marks an answer that must be accepted: createdAt is signed, so -1 is fine.
  // Columns count from 1 to where reading stopped: the value 1.5 fills columns 36 to 38, so the
  // error says 38. The integer in the fifth row is one above the largest i64.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"j","status":"a","status":"b"})", "duplicate field `status` at line 1 column 32"},
      {R"({"id":"j","status":"s","createdAt":-1})", ""},
      {R"({"id":"j","status":"s","createdAt":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 38"},
      {R"({"id":"j","status":"s","createdAt":"1"})", "invalid type: string \"1\", expected i64 at line 1 column 38"},
      {R"({"id":"j","status":"s","createdAt":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 54"},
      {R"({"id":"j","status":"s"} x)", "trailing characters at line 1 column 25"},
      {"[]", "invalid length 0, expected struct JobResponse with 7 elements at line 1 column 2"},
  };
  for (const auto& [body, message] : cases) {
    fake.on_request([&, body = body](const Recorded&, httplib::Response& res) { reply(res, 200, body); });
    auto job = saas::get_job_status(fake.base(), std::nullopt, "j");
    if (message.empty()) {
      EXPECT_TRUE(job) << body;
    } else {
      // Stops the test here on success, since there would be no error to read below.
      ASSERT_FALSE(job) << body;
      EXPECT_EQ(job.error(), message);
    }
  }
  fake.on_request([](const Recorded&, httplib::Response& res) { reply(res, 200, R"({"id":"a","name":"A"})"); });
  EXPECT_EQ(saas::list_providers(fake.base(), std::nullopt).error(),
            "invalid type: map, expected a sequence at line 1 column 21");
}

TEST_F(SaasService, KeyThatWouldSplitTheHeaderIsNeverSent) {
  // The literal is in two pieces because d, e and f are hex digits and would otherwise be read as
  // part of the `\x01` escape. This value replaces the fixture's key for the test.
  const ScopedEnv bad_key("GLYPHTIDE_SAAS_API_KEY", "abc\x01" "def");
  EXPECT_EQ(saas::list_providers(fake.base(), std::nullopt).error(), "builder error for url (" + url("/rest/providers") + ")");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SaasService, PlainHttpOnlyToLoopback) {
  // The message quotes the full request address, not just the base that was passed in.
  EXPECT_EQ(saas::list_providers("http://192.0.2.1", std::nullopt).error(),
            "Refusing to send the API key over unencrypted HTTP: http://192.0.2.1/rest/providers");
}

TEST_F(SaasService, JobThatNeverEndsTimesOutAfterThreeHundredPolls) {
  // Neither "queued" nor "processing" ends a job, so the client goes on polling until its own
  // limit.
  fake.on_request([](const Recorded& r, httplib::Response& res) {
    reply(res, 200, r.method == "POST" ? R"({"id":"j","status":"queued"})" : R"({"id":"j","status":"processing"})");
  });
  testing_support::TempDir dir;
  testing_support::write_file(dir.path() / "a.jpg", "x");
  int sleeps = 0;
  // The callback stands in for the wait between polls and counts only waits of 1000 ms, so the 300
  // seconds they add up to are not spent.
  auto got = saas::perform_saas_ocr((dir.path() / "a.jpg").string(), {fake.base(), "p", 5000},
                                    [&](uint64_t ms) { sleeps += ms == 1000; });
  EXPECT_EQ(got.error(), "Job timed out waiting for completion");
  // One POST and 300 polls.
  EXPECT_EQ(fake.requests().size(), 301u);
  EXPECT_EQ(sleeps, 300);
  const auto lines = saas_lines(finish());
  std::vector<std::string> polls;
  for (const auto& l : lines) {
    if (l.rfind("[saas] Poll ", 0) == 0) polls.push_back(l);
  }
  ASSERT_EQ(polls.size(), 300u);
  EXPECT_EQ(polls.front(), "[saas] Poll 1/300: status=processing");
  EXPECT_EQ(polls.back(), "[saas] Poll 300/300: status=processing");
}

TEST_F(SaasService, JobOutcomes) {
  // `created` answers the POST, `statuses` answer the polls in turn, `outcome` is the text or the
  // error, and `requests` counts the POST as well.
  struct Case {
    const char* created;
    std::vector<const char*> statuses;
    std::string outcome;
    size_t requests;
  };
  // A job created as done or completed is settled from that answer without a poll, and its text is
  // trimmed. One created as failed or cancelled is still polled once, and the poll supplies the
  // message. "Done" and "canceled" are not recognised as final, so that row takes three polls and
  // 1 + 3 = 4 requests.
  const Case cases[] = {
      {R"({"id":"j","status":"done","result":"  T "})", {}, "T", 1},
      {R"({"id":"j","status":"completed","result":null})", {}, "No result in completed job", 1},
      {R"({"id":"j","status":"failed"})", {R"({"id":"j","status":"error","error":"quota exceeded"})"}, "quota exceeded", 2},
      {R"({"id":"j","status":"cancelled"})", {R"({"id":"j","status":"failed"})"}, "Job failed", 2},
      {R"({"id":"j","status":"x"})", {R"({"id":"j","status":"Done"})", R"({"id":"j","status":"canceled"})",
                                      R"({"id":"j","status":"cancelled"})"}, "Job was cancelled", 4},
      {R"({"id":"j","status":"x"})", {R"({"id":"j","status":"completed","result":{"text":"S"}})"}, "S", 2},
  };
  testing_support::TempDir dir;
  testing_support::write_file(dir.path() / "a.webp", "x");
  for (const auto& c : cases) {
    std::atomic<size_t> next = 0;
    fake.on_request([&](const Recorded& r, httplib::Response& res) {
      if (r.method == "POST") return reply(res, 200, c.created);
      // Polls beyond the list repeat its last answer. With an empty list the subtraction wraps to
      // the largest size_t, the index stays 0 and at() throws, so an unexpected poll gets no valid
      // answer.
      reply(res, 200, c.statuses.at(std::min(next++, c.statuses.size() - 1)));
    });
    const size_t before = fake.requests().size();
    auto got = saas::perform_saas_ocr((dir.path() / "a.webp").string(), {fake.base(), "p", std::nullopt},
                                      [](uint64_t) {});
    // Text and error are compared through one expression, so the number of requests helps to tell
    // the ways of ending apart.
    EXPECT_EQ(got ? *got : got.error(), c.outcome) << c.created;
    EXPECT_EQ(fake.requests().size() - before, c.requests) << c.created;
  }
  // No wait callback is needed, because the unreadable file ends the call before there is a job to
  // poll.
  EXPECT_EQ(saas::perform_saas_ocr((dir.path() / "missing.png").string(), {fake.base(), "p", std::nullopt}).error(),
            "Failed to read image: No such file or directory (os error 2)");
}

}  // namespace
