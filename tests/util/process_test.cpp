/*
 * Runs real child processes to check three ways of starting one: run_command collects all output,
 * run_command_streaming also reports progress lines while it reads, and spawn_detached does not
 * wait for the result. For the two runners an error means that the child could not be started or
 * its output was refused; a child that ran and failed is a value whose status tells how it ended.
 * Several tests change the environment or signal handling of the whole process, so they depend on
 * running one at a time.
 */
#include "util/process.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "test_support.hpp"

namespace {

using testing_support::TempDir;
using testing_support::write_script;

// Uses EXPECT because ASSERT needs a function returning void. The error after << is evaluated only
// when the check fails, so it is not read from a successful result.
std::vector<std::string> progress_of(const std::string& script, std::string* out = nullptr) {
  std::vector<std::string> seen;
  auto r = util::run_command_streaming("/bin/sh", {"-c", script}, {},
                                       [&](const std::string& p) { seen.push_back(p); });
  EXPECT_TRUE(r.has_value()) << r.error();
  if (r && out) *out = r->stdout_bytes;
  return seen;
}

TEST(RunCommand, CapturesBothStreamsAndStatus) {
  auto r = util::run_command("/bin/sh", {"-c", "printf 'out\\n'; printf 'err' >&2; exit 3"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_bytes, "out\n");
  EXPECT_EQ(r->stderr_bytes, "err");
  EXPECT_TRUE(r->status.exited);
  EXPECT_EQ(r->status.code, 3);
  EXPECT_FALSE(r->status.success());
}

TEST(RunCommand, ArgumentsAreNotInterpretedByAShell) {
  // A shell would have expanded $HOME and run the text after the semicolon. printf repeats its
  // format for each argument, so the bars show where one argument ends.
  auto r = util::run_command("printf", {"%s|", "a b", "$HOME", "; echo x"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_bytes, "a b|$HOME|; echo x|");
  EXPECT_TRUE(r->status.success());
}

TEST(RunCommand, LargeStandardErrorOnBothRunners) {
  // A million bytes exceed what a pipe holds, usually 64 KiB on Linux. A runner that read standard
  // output to its end first would wait for "done" while the child waits for room on standard
  // error.
  const std::string script = "head -c 1000000 /dev/zero | tr '\\0' e >&2; echo done";
  auto a = util::run_command("/bin/sh", {"-c", script});
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->stderr_bytes.size(), 1000000u);
  EXPECT_EQ(a->stdout_bytes, "done\n");
  auto b = util::run_command_streaming("/bin/sh", {"-c", script}, {}, [](const std::string&) {});
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(b->stderr_bytes.size(), 1000000u);
  EXPECT_EQ(b->stdout_bytes, "done\n");
}

// Without arguments cat copies its standard input. If it inherited the test's input it could wait
// there for ever.
TEST(RunCommand, StandardInputIsAtEndOfFile) {
  auto r = util::run_command("cat", {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_bytes, "");
  EXPECT_TRUE(r->status.success());
}

// A killed child did run, so the result is a value; success() requires a normal exit with code 0,
// not just the absence of a code.
TEST(RunCommand, SignalEndIsASuccessOfTheFunction) {
  auto r = util::run_command("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->status.exited);
  EXPECT_EQ(r->status.signal, 9);
  EXPECT_FALSE(r->status.success());
}

TEST(RunCommand, MissingProgram) {
  auto r = util::run_command("/nonexistent/tool", {});
  ASSERT_FALSE(r.has_value());
  // A failed start is told apart from a child's own exit status, and the verb shows which runner
  // was used.
  EXPECT_EQ(r.error(), "Failed to execute /nonexistent/tool: No such file or directory (os error 2)");
  auto s = util::run_command_streaming("/nonexistent/tool", {}, {}, [](const std::string&) {});
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), "Failed to spawn /nonexistent/tool: No such file or directory (os error 2)");
}

TEST(RunCommand, NotExecutable) {
  TempDir dir;
  // The file exists but lacks the execute bit, so the system answers with error 13 instead of 2.
  testing_support::write_file(dir.path() / "plain", "data", 0644);
  auto r = util::run_command((dir.path() / "plain").string(), {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Failed to execute " + (dir.path() / "plain").string() + ": Permission denied (os error 13)");
}

// The octal escapes give the bytes FF FE, which are not UTF-8. The plain runner hands bytes on
// unjudged, while the streaming one reads text and refuses them.
TEST(RunCommand, InvalidUtf8OnlyFailsTheStreamingRunner) {
  const std::string script = "printf 'ok\\n\\377\\376\\n'";
  auto a = util::run_command("/bin/sh", {"-c", script});
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->stdout_bytes, "ok\n\xff\xfe\n");
  std::vector<std::string> seen;
  auto b = util::run_command_streaming("/bin/sh", {"-c", script}, {}, [&](const std::string& p) { seen.push_back(p); });
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error(), "Failed to read stdout: stream did not contain valid UTF-8");
}

TEST(RunCommandStreaming, RefusedOutputEndsAndReapsTheChild) {
  testing_support::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  // The child would go on for a long time after its refused output.
  const std::string script = "echo $$ > '" + pid_file.string() + "'; printf '\\377\\n'; exec sleep 600";
  auto r = util::run_command_streaming("/bin/sh", {"-c", script}, {}, [](const std::string&) {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Failed to read stdout: stream did not contain valid UTF-8");
  // The child wrote its pid before the refused output, so the file is complete by now. exec keeps
  // the pid, so it is also that of the long sleep.
  std::ifstream in(pid_file);
  pid_t pid = 0;
  ASSERT_TRUE(in >> pid);
  // Neither running nor left as a zombie: the pid no longer exists.
  EXPECT_EQ(::kill(pid, 0), -1);
  // Signal 0 only asks whether the pid exists. A zombie would still answer with 0, so ESRCH shows
  // that the child was waited for as well as ended.
  EXPECT_EQ(errno, ESRCH);
}

TEST(RunCommand, ChildrenNeverSeeTheApiKey) {
  ::setenv("GLYPHTIDE_SAAS_API_KEY", "secret-value", 1);
  // The form ${NAME-unset} prints "unset" only if the variable is absent; an empty value would
  // give an empty line.
  const std::string script = "echo \"${GLYPHTIDE_SAAS_API_KEY-unset}\"";
  auto a = util::run_command("/bin/sh", {"-c", script});
  // The pair given to the streaming runner must not bring the variable back, so its removal has to
  // win over the caller's pairs.
  auto b = util::run_command_streaming("/bin/sh", {"-c", script}, {{"GLYPHTIDE_SAAS_API_KEY", "x"}},
                                       [](const std::string&) {});
  ::unsetenv("GLYPHTIDE_SAAS_API_KEY");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->stdout_bytes, "unset\n");
  EXPECT_EQ(b->stdout_bytes, "unset\n");
}

// A line is trimmed, must start with the exact prefix including the colon, and its rest is trimmed
// again. Prefixes that follow each other directly are all removed, so
// "DOWNLOAD_PROGRESS:DOWNLOAD_PROGRESS:5" gives "5". With a blank between them only the first
// goes, leaving "DOWNLOAD_PROGRESS:5".
TEST(RunCommandStreaming, ProgressLines) {
  struct Case {
    std::string output;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {"DOWNLOAD_PROGRESS: 12.5\n  DOWNLOAD_PROGRESS:7.0  \nx DOWNLOAD_PROGRESS: 1\n", {"12.5", "7.0"}},
      {"DOWNLOAD_PROGRESS:\n", {""}},
      {"DOWNLOAD_PROGRESS:DOWNLOAD_PROGRESS:5\n", {"5"}},
      {"DOWNLOAD_PROGRESS: DOWNLOAD_PROGRESS:5\n", {"DOWNLOAD_PROGRESS:5"}},
      {"download_progress: 3\nDOWNLOAD_PROGRESS 4\n", {}},
      {"a\nDOWNLOAD_PROGRESS: 99.9", {"99.9"}},  // last line without a line feed
      {"\tDOWNLOAD_PROGRESS: 50.0\r\n", {"50.0"}},
  };
  for (const auto& c : cases) {
    std::string out;
    // Passed as an argument to '%s' so that printf leaves the text alone; an output in the table
    // must not contain a single quote.
    auto seen = progress_of("printf '%s' '" + c.output + "'", &out);
    EXPECT_EQ(seen, c.progress) << c.output;
    // Progress lines are reported but not taken out: the collected output still has each byte,
    // including carriage returns and a missing last line feed.
    EXPECT_EQ(out, c.output);
  }
}

TEST(RunCommandStreaming, LongLinesAndLateProgress) {
  std::string out;
  auto seen = progress_of("head -c 100000 /dev/zero | tr '\\0' a; echo; echo 'DOWNLOAD_PROGRESS: 100.0'", &out);
  EXPECT_EQ(seen, std::vector<std::string>{"100.0"});
  // The long line, its line feed, and 25 bytes for the progress line: 18 for the prefix, a blank,
  // five for "100.0" and the line feed.
  EXPECT_EQ(out.size(), 100000u + 1 + 25);
}

TEST(RunCommandStreaming, EnvironmentPairsAddAndReplace) {
  ::setenv("GT_TEST_KEEP", "kept", 1);
  ::setenv("GT_TEST_SWAP", "old", 1);
  std::string out;
  // One name is inherited, one replaced and one added, which shows that the pairs are laid over
  // the environment instead of replacing it.
  auto r = util::run_command_streaming("/bin/sh", {"-c", "echo $GT_TEST_KEEP $GT_TEST_SWAP $PYTHONIOENCODING"},
                                       {{"GT_TEST_SWAP", "new"}, {"PYTHONIOENCODING", "utf-8"}},
                                       [](const std::string&) {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->stdout_bytes, "kept new utf-8\n");
  EXPECT_EQ(r->status.code, 0);
}

// Children of this process in the given states of /proc/PID/stat ("Z": ended but not waited
// for; "" for every state, running or not).
int children_in_state(const std::string& states = "") {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries that are no processes, and processes that ended since the listing, give no line and
    // are passed over.
    if (!std::getline(stat, line)) continue;
    // The program name stands in parentheses and may itself hold blanks or parentheses, so fields
    // are counted from the last one: in "12 (a b) c) Z 7" the state is Z and the parent 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() &&
        (states.empty() || states.find(state) != std::string::npos))
      ++count;
  }
  return count;
}

int zombie_children() { return children_in_state("Z"); }

// Does nothing, but has to be a real handler: an ignored signal would not interrupt a system call,
// and the default action of SIGUSR1 would end the process.
void ignore_signal(int) {}

TEST(RunCommand, InterruptedSystemCallsAreResumed) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: poll, read and waitpid see EINTR
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  // Taken before the other thread starts, so that the signals hit the thread that sits in the
  // runners' system calls.
  const pthread_t runner = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done) {
      ::pthread_kill(runner, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The sleeps keep the runner blocked while signals arrive about every two milliseconds, both
  // while it waits for output and near the child's end.
  auto a = util::run_command("/bin/sh", {"-c", "sleep 0.2; echo out; sleep 0.1; echo err >&2"});
  auto b = util::run_command_streaming("/bin/sh", {"-c", "sleep 0.2; echo 'DOWNLOAD_PROGRESS: 1'; sleep 0.1"}, {},
                                       [](const std::string&) {});
  done = true;
  // The thread must be finished before the old handling returns, or a late SIGUSR1 could end the
  // process. The ASSERTs come after this too, because leaving the test with an unjoined thread
  // would terminate the program.
  interrupter.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->stdout_bytes, "out\n");
  EXPECT_EQ(a->stderr_bytes, "err\n");
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(b->stdout_bytes, "DOWNLOAD_PROGRESS: 1\n");
}

TEST(SpawnDetached, StartsAndReapsTheChild) {
  TempDir dir;
  const auto marker = dir.path() / "marker";
  auto program = write_script(dir.path(), "fake", "echo \"$@\" > '" + marker.string() + "'");
  // Success here says only that the child was started; what it did has to be read from the marker
  // file.
  ASSERT_TRUE(util::spawn_detached(program.string(), {"one", "two words"}).has_value());
  // Wait (bounded) for the child's end: once no child of this process is left, running or
  // ended, the child has written the whole file and been reaped. (The file exists as soon as the
  // shell has opened it, before echo writes into it; a child still running is no zombie.)
  for (int i = 0; i < 500 && children_in_state() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // 500 rounds of 20 ms make the 10 s. The count covers all children of the process, so one left
  // over by another test would fail this check as well.
  ASSERT_EQ(children_in_state(), 0) << "the child did not end within 10 s";
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "one two words");
  EXPECT_EQ(zombie_children(), 0);
}

TEST(SpawnDetached, MissingProgram) {
  auto r = util::spawn_detached("/nonexistent/fm", {"x"});
  ASSERT_FALSE(r.has_value());
  // Only the bare system text is returned, without the "Failed to ..." prefix of the two runners.
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

// The system's message for the code, followed by its number; the error texts of the failed starts
// in these tests end in this form.
TEST(OsErrorText, Format) { EXPECT_EQ(util::os_error_text(ENOENT), "No such file or directory (os error 2)"); }

}  // namespace
