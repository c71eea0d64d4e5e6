/*
 * Sends commands to the dispatcher by name and payload, then checks whether they are handled, what
 * they answer and in what order. Tests that need just the answer go through `call`, while those
 * about timing build a `shell::Invoke` and hand it to `app::dispatch_command` themselves. Command
 * bodies come from a table of services whose entries a test may replace before it calls, and the
 * application side is a `FakeApp` that takes the pushed events. Pandoc, Python and Tesseract are
 * played by small shell scripts in temporary folders, so the tests for external tools start real
 * processes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "ocr/tesseract_engine.hpp"
#include "support.hpp"

namespace {

using namespace test_app;

// One row of the table in ExactTexts. `ok` also chooses how `expected` is compared: a success
// against the dumped JSON, so the text OK is written with its quotes, and a failure against the
// bare message without them.
struct Case {
  std::string command;
  std::string payload;
  bool ok;
  std::string expected;  // the error text, or the dumped JSON value
};

// GoogleTest builds a new fixture for each test, so a service replaced in one test is back to the
// fake in the next.
class Dispatch : public ::testing::Test {
 protected:
  app::Services services = fake_services();
  FakeApp fake;
};

// Names are matched whole and by case. The list tries a changed capital, a trailing space, the
// empty name, a mere prefix, a foreign plugin name, and a real name of 35 characters with one more
// added.
TEST_F(Dispatch, UnknownNamesAreNotHandled) {
  for (const std::string name : {"Health_check", "health_check ", "", "health", "plugin:sql|load",
                                 "get_installed_translation_languages_"}) {
    EXPECT_FALSE(call(name, "{}", services, fake).handled) << name;
  }
}

// The order is part of the contract here: an object that sorts its keys would give argos,
// explorer, pandoc, tesseract and fail.
TEST_F(Dispatch, RecordsReachThePageWithTheirKeysInOrder) {
  auto a = call("get_default_paths", "{}", services, fake);
  ASSERT_TRUE(a.ok) << a.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : a.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"tesseract", "pandoc", "argos", "explorer"}));
}

TEST_F(Dispatch, ExactTexts) {
  // The session bus address names a socket that does not exist, so nothing run from this table can
  // reach a service on the real desktop session. The API key comes from the environment instead.
  const ScopedEnv no_store("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  const ScopedEnv key("GLYPHTIDE_SAAS_API_KEY", "k");
  // The fake OCR body echoes its arguments joined by bars, with a dash for an absent one: a null
  // tesseractPath and no options give p|ZELN|-. Arguments are checked in order, so a bad `path` is
  // reported before a bad `engine`. A struct may come as an object, where unknown keys are
  // ignored, or as an array with exactly as many elements as fields: ["u","v"] is too short for
  // SaasOptions, ["u","v",null] fits. A timeout of 0 stays 0 and is not taken as absent, and
  // 18446744073709551615, the largest u64, passes without loss.
  const Case cases[] = {
      {"health_check", "{}", true, R"("OK")"},
      {"health_check", "{\"unused\":[1,2]}", true, R"("OK")"},
      {"is_native_ocr_available", "{}", true, "false"},
      {"get_default_explorer_command", "{}", true, R"("xdg-open")"},
      {"set_saas_api_key", "{}", false,
       "invalid args `key` for command `set_saas_api_key`: command set_saas_api_key missing required key key"},
      {"set_saas_api_key", R"({"key":null})", false,
       "invalid args `key` for command `set_saas_api_key`: invalid type: null, expected a string"},
      {"set_saas_api_key", R"({"key":["a"]})", false,
       "invalid args `key` for command `set_saas_api_key`: invalid type: sequence, expected a string"},
      {"get_cli_diagnostics", "{}", false,
       "invalid args `args` for command `get_cli_diagnostics`: command get_cli_diagnostics missing required key args"},
      {"get_cli_diagnostics", R"({"args":null})", false,
       "invalid args `args` for command `get_cli_diagnostics`: invalid type: null, expected struct CliDiagnosticsArgs"},
      {"ocr_image", R"({"engine":"zeln"})", false,
       "invalid args `path` for command `ocr_image`: command ocr_image missing required key path"},
      {"ocr_image", R"({"path":1,"engine":true})", false,
       "invalid args `path` for command `ocr_image`: invalid type: integer `1`, expected a string"},
      {"ocr_image", R"({"path":"p","engine":true})", false,
       "invalid args `engine` for command `ocr_image`: invalid type: boolean `true`, expected a string"},
      {"ocr_image", R"({"path":"p","engine":"zeln","tesseractPath":{}})", false,
       "invalid args `tesseractPath` for command `ocr_image`: invalid type: map, expected a string"},
      {"ocr_image", R"({"path":"p","engine":"ZELN","tesseractPath":null,"saasOptions":null})", true, R"("p|ZELN|-")"},
      {"ocr_image", R"({"path":"p","engine":"saas","saasOptions":{"providerId":5}})", false,
       "invalid args `saasOptions` for command `ocr_image`: invalid type: integer `5`, expected a string"},
      {"ocr_image", R"({"path":"p","engine":"saas","saasOptions":{}})", false,
       "invalid args `saasOptions` for command `ocr_image`: missing field `baseUrl`"},
      {"ocr_image", R"({"path":"p","engine":"saas","saasOptions":["u","v"]})", false,
       "invalid args `saasOptions` for command `ocr_image`: invalid length 2, expected struct SaasOptions with 3 "
       "elements"},
      {"ocr_image", R"({"path":"p","engine":"saas","saasOptions":["u","v",null]})", true, R"("p|saas|-|u|v|-")"},
      {"ocr_image", R"({"path":"p","engine":"saas","saasOptions":["u","v",null,1]})", false,
       "invalid args `saasOptions` for command `ocr_image`: invalid length 4, expected fewer elements in array"},
      {"ocr_image", R"({"path":"p","engine":"saas","saasOptions":{"baseUrl":"u","providerId":"v","timeoutMs":0}})",
       true, R"("p|saas|-|u|v|0")"},
      {"ocr_image",
       R"({"path":"p","engine":"saas","saasOptions":{"baseUrl":"u","providerId":"v","timeoutMs":18446744073709551615}})",
       true, R"("p|saas|-|u|v|18446744073709551615")"},
      {"ocr_image", R"({"path":"p","engine":"saas","saasOptions":{"baseUrl":"u","providerId":"v","timeoutMs":-1}})",
       false, "invalid args `saasOptions` for command `ocr_image`: invalid value: integer `-1`, expected u64"},
      {"ocr_image", R"({"path":"p","engine":"saas","saasOptions":{"baseUrl":"u","providerId":"v","timeoutMs":1.5}})",
       false, "invalid args `saasOptions` for command `ocr_image`: invalid type: floating point `1.5`, expected u64"},
      {"ocr_image",
       R"({"path":"p","engine":"saas","saasOptions":{"baseUrl":"u","providerId":"v","timeoutMs":"120000"}})", false,
       "invalid args `saasOptions` for command `ocr_image`: invalid type: string \"120000\", expected u64"},
      {"ocr_image", R"({"path":"p","engine":"saas","saasOptions":"x"})", false,
       "invalid args `saasOptions` for command `ocr_image`: invalid type: string \"x\", expected struct SaasOptions"},
      {"ocr_image", R"({"path":"p","engine":"zeln","saasOptions":{"baseUrl":"u","providerId":"v","extra":1}})", true,
       R"("p|zeln|-|u|v|-")"},
      {"get_pandoc_formats", R"({"pandocPath":"/nonexistent/pandoc"})", false,
       "Failed to execute /nonexistent/pandoc: No such file or directory (os error 2)"},
      {"get_pandoc_formats", R"({"pandocPath":3})", false,
       "invalid args `pandocPath` for command `get_pandoc_formats`: invalid type: integer `3`, expected a string"},
      {"saas_list_providers", R"({"args":"x"})", false,
       "invalid args `args` for command `saas_list_providers`: invalid type: string \"x\", expected struct "
       "SaasListProvidersArgs"},
      {"saas_list_providers", R"({"args":["u"]})", false,
       "invalid args `args` for command `saas_list_providers`: invalid length 1, expected struct "
       "SaasListProvidersArgs with 2 elements"},
      {"saas_get_job_status", R"({"args":{"baseUrl":"u"}})", false,
       "invalid args `args` for command `saas_get_job_status`: missing field `jobId`"},
      {"saas_get_job_result", R"({"args":["u",null]})", false,
       "invalid args `args` for command `saas_get_job_result`: invalid length 2, expected struct SaasJobResultArgs "
       "with 3 elements"},
      {"saas_create_job", R"({"args":{"baseUrl":"u","params":["p","a","b","c","d","e","f","g"]}})", false,
       "invalid args `args` for command `saas_create_job`: invalid length 8, expected struct CreateJobParams with 9 "
       "elements"},
      {"saas_create_job", R"({"args":{"baseUrl":"u","params":7}})", false,
       "invalid args `args` for command `saas_create_job`: invalid type: integer `7`, expected struct "
       "CreateJobParams"},
      {"saas_create_job", R"({"args":{"baseUrl":"u","params":{"mime":"x"}}})", false,
       "invalid args `args` for command `saas_create_job`: missing field `providerId`"},
      // The arguments reach the request, which refuses the relative address.
      {"saas_create_job", R"({"args":{"baseUrl":"u","params":{"providerId":"p"}}})", false, "builder error"},
      {"run_install_command", R"({"command":"pip install argostranslate==1.0"})", false, "Unsupported install command"},
      {"translate_text", R"({"text":"a","fromLang":"en"})", false,
       "invalid args `toLang` for command `translate_text`: command translate_text missing required key toLang"},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.payload, services, fake);
    // An unhandled command has no answer to compare, so the test stops here rather than going on
    // to the checks below.
    ASSERT_TRUE(a.handled) << c.command;
    // A command must answer exactly once; a second answer, or none, is a failure even if the text
    // is right.
    EXPECT_EQ(a.answers, 1) << c.command;
    EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.payload << " -> " << a.value.dump();
    if (c.ok) {
      // Comparing the dump also tells types apart: the word false in quotes would not pass for the
      // boolean false.
      EXPECT_EQ(a.value.dump(), c.expected) << c.command << " " << c.payload;
    } else if (a.value.is_string()) {
      // The message is taken out of its JSON string first, so quotes inside it, as around 120000,
      // are compared without the escapes a dump would add.
      EXPECT_EQ(a.value.get<std::string>(), c.expected) << c.command << " " << c.payload;
    }
  }
}

// A payload of bytes has no keys to look up, so the refusal comes from the first argument a
// command asks for and names that key. The command as a whole still counts as handled and answers
// with an error.
TEST_F(Dispatch, RawPayloadIsRefusedPerKey) {
  auto raw = [] { return shell::Payload::from_bytes({1, 2, 3}); };
  EXPECT_EQ(call("set_saas_api_key", raw(), services, fake).error(),
            "invalid args `key` for command `set_saas_api_key`: command set_saas_api_key expected a value for key key "
            "but the IPC call used a bytes payload");
  EXPECT_EQ(call("get_pandoc_formats", raw(), services, fake).error(),
            "invalid args `pandocPath` for command `get_pandoc_formats`: command get_pandoc_formats expected a value "
            "for key pandocPath but the IPC call used a bytes payload");
  // A command without payload arguments does not look at the payload.
  EXPECT_TRUE(call("health_check", raw(), services, fake).ok);
}

TEST_F(Dispatch, CliDiagnosticsWithEmptyArgs) {
  // The lookups run: Pandoc is the stand-in of the environment variable, Argos Translate is
  // nowhere on an empty search path (without HOME its fixed places are not tried).
  TempDir dir;
  // The version query gets 3.1, from which the major version 3 is taken. Every other query prints
  // html, so the input and output format lists both hold that one entry.
  write_script(dir.path() / "pandoc", "case \"$1\" in --version) echo 'pandoc 3.1';; *) echo html;; esac");
  ScopedEnv pandoc("GLYPHTIDE_PANDOC_PATH", (dir.path() / "pandoc").c_str());
  // The script manages on this bare search path because `case` and `echo` are built into the
  // shell.
  ScopedEnv path("PATH", dir.path().c_str());
  ScopedEnv home("HOME", nullptr);
  // Three ways to give no override: no keys, an array with null for each of the three fields, and
  // a key that is not known. They must lead to the same report.
  for (const std::string payload : {R"({"args":{}})", R"({"args":[null,null,null]})", R"({"args":{"other":1}})"}) {
    auto a = call("get_cli_diagnostics", payload, services, fake);
    ASSERT_TRUE(a.ok) << payload;
    // The whole record is compared as text, which fixes the order of its keys as well as their
    // values.
    EXPECT_EQ(a.value["pandoc"].dump(), R"({"path":")" + (dir.path() / "pandoc").string() +
                                            R"(","version":"3.1","majorVersion":3,"inputFormats":["html"],)"
                                            R"("outputFormats":["html"],"warnings":[]})");
    EXPECT_EQ(a.value["argos"], nullptr);
    EXPECT_EQ(a.value["tesseract"], nullptr);
    // A tool that fails leaves null in its own place and adds one line here, headed by its name.
    // The lines follow the order Pandoc, Argos Translate, Tesseract.
    EXPECT_EQ(a.value["warnings"], (shell::Json{"Argos Translate: Argos Translate not found", "Tesseract: no tesseract"}));
  }
}

// Tools that never answer (a Pandoc waiting for input, a broken Python): each probe is stopped
// at the time limit with what it started, and the report says so; nothing is left running.
TEST_F(Dispatch, CliDiagnosticsOfToolsThatHang) {
  TempDir dir;
  const std::string pids = (dir.path() / "pids").string();
  // Each run of a tool appends two process ids, its own from $$ and that of its background sleep
  // from $!, then blocks in `wait`. The child is there to show that stopping a tool also stops
  // what it started. PATH is left alone in this test because the script needs `sleep`.
  const std::string hang = "echo $$ >> '" + pids + "'; sleep 20 & echo $! >> '" + pids + "'; wait";
  for (const char* tool : {"pandoc", "python3", "tesseract"}) write_script(dir.path() / tool, hang);
  write_file(dir.path() / "argos-translate", "#!/bin/sh\n", 0755);  // names no Python: python3 beside it runs
  // Puts the real Tesseract probe in place of the fake one, so that the hanging script is actually
  // started.
  services.tesseract_diagnostics = [](const std::optional<std::string>& p) {
    return ocr::tesseract_engine::get_diagnostics(p);
  };
  const auto in = [&](const char* tool) { return (dir.path() / tool).string(); };
  const nlohmann::json args = {{"args", {{"pandocPath", in("pandoc")}, {"argosPath", in("argos-translate")},
                                         {"tesseractPath", in("tesseract")}}}};
  auto a = call("get_cli_diagnostics", args.dump(), services, fake);
  ASSERT_TRUE(a.ok) << a.error();
  const auto stopped = [&](const char* tool) { return in(tool) + " did not answer in time and was stopped"; };
  // Pandoc and Tesseract give no record at all when their probe is stopped, so the reason goes to
  // the common warnings.
  EXPECT_EQ(a.value["pandoc"], nullptr);
  EXPECT_EQ(a.value["tesseract"], nullptr);
  EXPECT_EQ(a.value["warnings"], (shell::Json{"Pandoc: " + stopped("pandoc"), "Tesseract: " + stopped("tesseract")}));
  // Argos keeps its record, because argos-translate itself was found and just the Python scripts
  // beside it failed. Their two warnings therefore stand inside that record and not in the common
  // list.
  EXPECT_EQ(a.value["argos"]["warnings"],
            (shell::Json{"Could not import argostranslate: Failed to run python script: " + stopped("python3"),
                         "Could not list installed Argos languages: Failed to run python script: " + stopped("python3")}));
  // Every process the probes started has been killed: the tools were reaped, and what they
  // started in turn is gone or waits only to be reaped by whoever adopted it. A killed process
  // the probe does not own ends a moment after the signal, so each is given until a deadline.
  const auto ended = [](const std::string& stat) { return stat.empty() || stat.find(") Z ") != std::string::npos; };
  std::istringstream listed(read_file(pids));
  int count = 0;
  for (std::string pid; std::getline(listed, pid); ++count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // In this file the state letter follows the program name in parentheses, as in "4711 (sleep) Z
    // 1". Z marks a process that is dead but not yet reaped, and an empty text means that the
    // entry is gone.
    std::string stat = read_file("/proc/" + pid + "/stat");
    while (!ended(stat) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stat = read_file("/proc/" + pid + "/stat");
    }
    EXPECT_TRUE(ended(stat)) << "process " << pid << " still runs 10 s after the probe: " << stat;
  }
  // Three tools with two ids each make 6, and repeated runs of a tool add more. Without this check
  // an empty list would pass the loop above without testing a single process.
  EXPECT_GE(count, 6);
}

// Paths given by the user must arrive as typed, so each one here has a space at both ends that
// trimming would remove.
TEST_F(Dispatch, CliDiagnosticsPassesOverridesUnchanged) {
  std::optional<std::string> seen;
  services.tesseract_diagnostics = [&](const std::optional<std::string>& p) {
    seen = p;
    // Dereferencing `p` relies on the payload below naming a tesseractPath; without one it would
    // be empty.
    return std::expected<nlohmann::ordered_json, std::string>(nlohmann::ordered_json{{"path", *p}});
  };
  auto a = call("get_cli_diagnostics",
                R"({"args":{"tesseractPath":" /x/tess ","pandocPath":" /x/pandoc ","argosPath":" /x/argos "}})",
                services, fake);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(seen, " /x/tess ");
  EXPECT_EQ(a.value["tesseract"]["path"], " /x/tess ");
  EXPECT_EQ(a.value["pandoc"], nullptr);
  // The path is reported back as given although nothing was set up there, and Argos adds no line
  // to the common warnings.
  EXPECT_EQ(a.value["argos"]["argosPath"], " /x/argos ");
  // The untrimmed path shows as two spaces after "execute" and one before the colon. Braces around
  // a single string make an array of one element here, which is the shape of the warnings.
  EXPECT_EQ(a.value["warnings"], (shell::Json{"Pandoc: Failed to execute  /x/pandoc : No such file or directory (os error 2)"}));
}

TEST_F(Dispatch, ToolCommandsReachTheirToolsAndPushProgress) {
  TempDir dir;
  // Asked for its output formats the script answers html; called in another way it records its
  // arguments, which lets the test read back the exact command line.
  write_script(dir.path() / "pandoc",
               "if [ \"$1\" = --list-output-formats ]; then echo html; else echo \"$@\" > '" +
                   (dir.path() / "args").string() + "'; fi");
  // An argos-translate whose line names no Python: the "python3" beside it answers every script.
  write_file(dir.path() / "argos-translate", "#!/bin/sh\n", 0755);
  // The second argument decides the answer: a script that mentions install_package_if_needed gets
  // a progress line followed by the result, others get the language list de,en.
  write_script(dir.path() / "python3",
               "case \"$2\" in *install_package_if_needed*) echo 'DOWNLOAD_PROGRESS: 50.0'; echo aGk=;; *) echo de,en;; esac");
  // Conversion without an output path writes to this folder, so /in/a.md as html becomes a.html in
  // it.
  fake.downloads = dir.path();
  // Dumping the path as JSON adds the quotes and escapes it needs to be pasted into the payload
  // texts below.
  const std::string pandoc = nlohmann::json((dir.path() / "pandoc").string()).dump();
  const std::string argos = nlohmann::json((dir.path() / "argos-translate").string()).dump();

  auto converted = call("convert_document", R"({"inputPath":"/in/a.md","outputFormat":"html","pandocPath":)" + pandoc +
                                                R"(,"outputPath":null})", services, fake);
  ASSERT_TRUE(converted.ok) << converted.error();
  EXPECT_EQ(converted.value, (dir.path() / "a.html").string());
  // The final newline comes from the script's `echo`, not from the arguments.
  EXPECT_EQ(read_file(dir.path() / "args"), "/in/a.md -o " + (dir.path() / "a.html").string() + " --to=html\n");
  auto formats = call("get_pandoc_formats", R"({"pandocPath":)" + pandoc + "}", services, fake);
  EXPECT_EQ(formats.value.dump(), R"(["html"])");

  for (const char* command : {"get_translation_languages", "get_installed_translation_languages"}) {
    auto listed = call(command, R"({"argosPath":)" + argos + "}", services, fake);
    EXPECT_EQ(listed.value.dump(), R"(["de","en"])") << command;
  }
  auto translated = call("translate_text", R"({"text":"x","fromLang":"de","toLang":"en","argosPath":)" + argos + "}",
                         services, fake);
  ASSERT_TRUE(translated.ok) << translated.error();
  EXPECT_EQ(translated.value, "hi");
  // Events may be pushed from another thread, so the list is read under the fake's own mutex.
  std::lock_guard lock(fake.mutex);
  // The progress line becomes one event that carries the number as it was printed, and the result
  // line must not show up as a second one.
  ASSERT_EQ(fake.events.size(), 1u);
  EXPECT_EQ(fake.events[0].first, "download_progress");
  EXPECT_EQ(fake.events[0].second, "50.0");
}

TEST_F(Dispatch, TableHasThe31Names) {
  const auto& names = app::command_names();
  EXPECT_EQ(names.size(), 31u);
  // A set drops duplicates, so an equal count proves that no name occurs twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 31u);
  for (const auto& n : names) {
    // The bounds are the lengths of real names: ocr_image has 9 characters and
    // get_installed_translation_languages has 35.
    EXPECT_GE(n.size(), 9u);
    EXPECT_LE(n.size(), 35u);
  }
  EXPECT_EQ(names.front(), "ocr_image");
  EXPECT_EQ(names.back(), "saas_get_job_result");
}

TEST_F(Dispatch, AsynchronousCallsMayAnswerInReverseOrder) {
  // The slow call's body waits until the fast call has been answered. What the answers share
  // lives as long as the last of them: the test may end while a task still leaves its answer.
  struct Shared {
    std::mutex m;
    std::vector<std::string> order;
    // Set by the fast answer to release the slow body. A promise can be set once only, so a
    // repeated fast answer would throw.
    std::promise<void> fast_answered;
    std::promise<void> both;
  };
  auto shared = std::make_shared<Shared>();
  // The future is shared because the service below is stored as a copyable function, and a plain
  // future cannot be copied.
  auto fast_done = shared->fast_answered.get_future().share();
  auto both_done = shared->both.get_future();
  services.ocr_image = [fast_done](shell::App&, const std::string& path, const std::string&,
                                   const std::optional<std::string>&, const std::optional<saas::SaasOcrParams>&) {
    // Blocks the slow task until the fast one has answered. If the dispatcher ran the two bodies
    // one after the other, or on the calling thread, this wait would never end.
    if (path == "slow") fast_done.wait();
    return std::expected<std::string, std::string>(path);
  };
  // Captures the shared state by value, so each call's copy of the callback keeps it alive.
  auto answer = [shared](bool, const shell::Json& v) {
    std::lock_guard lock(shared->m);
    shared->order.push_back(v.get<std::string>());
    // The answer is already in `order` at this point, and the mutex is still held, so the slow
    // answer can only be added after it.
    if (v == "fast") shared->fast_answered.set_value();
    if (shared->order.size() == 2) shared->both.set_value();
  };
  {
    // Both calls leave scope right after they are dispatched, while their bodies may still be
    // running, so a task must not depend on these local objects.
    shell::Invoke slow("ocr_image", shell::Payload::from_json_text(R"({"path":"slow","engine":"zeln"})"), &fake, answer);
    shell::Invoke fast("ocr_image", shell::Payload::from_json_text(R"({"path":"fast","engine":"zeln"})"), &fake, answer);
    ASSERT_TRUE(app::dispatch_command(slow, services));
    ASSERT_TRUE(app::dispatch_command(fast, services));
  }
  both_done.wait();
  // `both` is set while the answering thread still holds the mutex; taking it here waits for that
  // thread to leave the callback.
  std::lock_guard lock(shared->m);
  EXPECT_EQ(shared->order, (std::vector<std::string>{"fast", "slow"}));
}

TEST_F(Dispatch, SynchronousCommandsAnswerBeforeReturning) {
  bool answered = false;
  // The callback writes to a local by reference, which is sound only because this command answers
  // before dispatch returns.
  shell::Invoke invoke("health_check", shell::Payload::from_json_text("{}"), &fake,
                       [&](bool ok, const shell::Json& v) { answered = ok && v == "OK"; });
  EXPECT_TRUE(app::dispatch_command(invoke, services));
  // Checked without waiting: an answer that was merely queued would leave the flag false.
  EXPECT_TRUE(answered);
}

// A body can fail by throwing or by returning an error, and the page must see the same thing
// either way: a failed answer with the plain message, and no exception leaving the dispatcher.
TEST_F(Dispatch, BodyExceptionsBecomeErrors) {
  services.initialize_ocr = [](shell::App&) -> std::expected<void, std::string> {
    throw std::runtime_error("engine exploded");
  };
  EXPECT_EQ(call("initialize_ocr", "{}", services, fake).error(), "engine exploded");
  services.initialize_ocr = [](shell::App&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Failed to init ZELN: missing"));
  };
  EXPECT_EQ(call("initialize_ocr", "{}", services, fake).error(), "Failed to init ZELN: missing");
}

}  // namespace
