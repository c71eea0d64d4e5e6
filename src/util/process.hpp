// Running external programs: an argument vector, never a shell; no time limit.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace util {

struct ExitStatus {
  bool exited = false;  // true: ended with `code`; false: ended by `signal`
  int code = 0;
  int signal = 0;
  bool success() const { return exited && code == 0; }
};

struct ProcessOutput {
  ExitStatus status;
  std::string stdout_bytes;  // raw bytes, not necessarily UTF-8
  std::string stderr_bytes;
};

using EnvPair = std::pair<std::string, std::string>;

using Deadline = std::chrono::steady_clock::time_point;

// How long a probe of an external tool (its version, its lists) may take: one that hangs (a
// broken installation, a program waiting for input) must not hold its caller, the window
// among them, for longer.
inline constexpr std::chrono::seconds kProbeTimeLimit{5};
Deadline probe_deadline();  // now + kProbeTimeLimit

// Runs `program` to completion with stdin on /dev/null and both output streams captured.
// A non-zero exit is a success of this function. Failure: "Failed to execute {}: {}". With a
// deadline, a program still running then is killed with everything it started, and reaped:
// "{} did not answer in time and was stopped".
std::expected<ProcessOutput, std::string> run_command(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      std::optional<Deadline> deadline = std::nullopt);

// As run_command, with extra environment pairs and standard output read line by line;
// every "DOWNLOAD_PROGRESS:" line hands its percentage text to `on_progress` on this thread.
// Output that cannot be read (bytes that are not UTF-8 among them) ends the child, which is
// reaped before the failure is answered. Standard input is ours, or, with `input`, those bytes
// (of any length: they never travel on the command line).
std::expected<ProcessOutput, std::string> run_command_streaming(
    const std::string& program, const std::vector<std::string>& args, const std::vector<EnvPair>& env,
    const std::function<void(const std::string&)>& on_progress, std::optional<std::string_view> input = std::nullopt);

// Runs `program` with the three standard streams inherited and waits for it to end.
// Failure (it cannot be started): the OS error text "{strerror} (os error N)".
std::expected<ExitStatus, std::string> run_inherited(const std::string& program, const std::vector<std::string>& args);

// Starts a program that is not awaited (file manager, terminal); the child is reaped in the
// background so no zombie remains. Failure: the OS error text "{strerror} (os error N)".
std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// "{strerror} (os error N)", in the C locale's English wording.
std::string os_error_text(int err);

// The memory settings of the process. The C library's allocator keeps a single arena: with one
// per thread, the memory that the engines' worker threads touched while recognising a page
// stayed with their arenas after it was freed and the process grew by about 60 MB with every
// page of a new size. Freed blocks stay in that arena for the rest of a request instead of going
// back to the system at once.
//
// Two settings only take effect when they are in the environment as a program starts, so the
// command the user runs starts the application with them (exec_with_memory_settings): the
// allocator asks for transparent huge pages (pictures and model buffers are large and
// short-lived, and on machines where each first touch of a fresh page is costly this halves the
// time of a page of OCR), and OpenMP's idle threads spin for about 200 microseconds before they
// sleep, unless the environment already says how they wait (with the default spin of several
// milliseconds, a machine whose cores are all busy makes every barrier wait for threads that
// spin on taken cores, and a detector run on all cores took 5 s instead of 60 ms; with too short
// a spin, every kernel wakes sleeping threads).

// Replaces this process with `program`, started with the two settings and with what the user
// had for them carried along. Returns only when `program` cannot be started, with the
// environment as it was.
void exec_with_memory_settings(const std::string& program, char** argv);

// Called first thing in main(), before any thread starts: the allocator's settings, and the
// user's own environment back in place of the start-up settings, so that no child inherits them.
void apply_memory_settings();

// For programs that are their own launcher (the benchmarks): apply_memory_settings, and, once,
// the program again through exec_with_memory_settings. Returns when that is done or cannot be.
void restart_with_memory_settings(char** argv);

}  // namespace util
