#include "util/process.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <string>
#include <string_view>
#include <thread>

#include "util/text.hpp"

extern char** environ;

namespace util {

namespace {

// No child needs the cloud API key, so it never leaves this process.
constexpr std::string_view kHiddenVariable = "GLYPHTIDE_SAAS_API_KEY";

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The child's environment: ours without the hidden variable, with `extra` added or replacing.
std::vector<std::string> child_environment(const std::vector<EnvPair>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    if (name == kHiddenVariable) continue;
    bool replaced = false;
    for (const auto& [k, v] : extra) replaced = replaced || k == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (size_t i = 0; i < extra.size(); ++i) {
    const auto& [k, v] = extra[i];
    if (k == kHiddenVariable) continue;
    bool later = false;  // the last pair of a name wins
    for (size_t j = i + 1; j < extra.size(); ++j) later = later || extra[j].first == k;
    if (!later) env.push_back(k + "=" + v);
  }
  return env;
}

enum class Stdin { Null, Inherit, Fd };

struct SpawnSetup {
  Stdin input = Stdin::Null;
  int stdin_fd = -1;  // for Stdin::Fd
  bool own_group = false;  // a process group of its own, so that it can be ended with its children
  int stdout_fd = -1;  // -1: inherit
  int stderr_fd = -1;
  std::vector<EnvPair> env;
};

// Starts the child; answers its pid or the errno of the failure.
std::expected<pid_t, int> start(const std::string& program, const std::vector<std::string>& args,
                                const SpawnSetup& setup) {
  std::vector<std::string> env_strings = child_environment(setup.env);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings;
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (setup.input == Stdin::Null) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (setup.input == Stdin::Fd) posix_spawn_file_actions_adddup2(&actions, setup.stdin_fd, 0);
  if (setup.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.stdout_fd, 1);
  if (setup.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, setup.stderr_fd, 2);

  // The child starts with default signal handling and an empty mask, whatever this process
  // (GTK, a test runner) did with SIGPIPE or blocked signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (setup.own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

std::expected<ExitStatus, int> wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exited = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  return s;
}

// Waits for the child on a thread of its own, so that nothing remains as a zombie.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] { (void)wait_child(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until this process ends.
  }
}

// Reads whatever is available on `fd` into `out`. Answers false at end of stream.
std::expected<bool, int> read_some(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    return std::unexpected(errno);
  }
}

// A file without a name in the temporary folder, holding `bytes` and read from its start: no
// other process can open it, and it goes when the last descriptor closes. Unlike a pipe it never
// makes the writer wait for a reader.
std::expected<Fd, int> input_file(std::string_view bytes) {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  Fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(errno);
  return fd;
}

// Waits for one of `fds`; false when the deadline passed first.
std::expected<bool, int> poll_wait(pollfd* fds, nfds_t n, std::optional<Deadline> deadline = std::nullopt) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
    }
    const int rc = ::poll(fds, n, timeout);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return std::unexpected(errno);
  }
}

}  // namespace

std::string os_error_text(int err) {
  // The C locale's wording, whatever locale the process runs in: messages are English.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const char* text = c_locale ? ::strerror_l(err, c_locale) : std::strerror(err);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

Deadline probe_deadline() { return std::chrono::steady_clock::now() + kProbeTimeLimit; }

std::expected<ProcessOutput, std::string> run_command(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      std::optional<Deadline> deadline) {
  auto fail = [&](int err) {
    return std::unexpected("Failed to execute " + program + ": " + os_error_text(err));
  };
  auto out_pipe = make_pipe();
  if (!out_pipe) return fail(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return fail(err_pipe.error());

  SpawnSetup setup;
  setup.stdout_fd = out_pipe->write.get();
  setup.stderr_fd = err_pipe->write.get();
  setup.own_group = deadline.has_value();
  auto pid = start(program, args, setup);
  out_pipe->write.reset();
  err_pipe->write.reset();
  if (!pid) return fail(pid.error());

  // Out of time: the program and whatever it started end now, and the program is reaped
  // before the caller hears of it.
  auto out_of_time = [&]() -> std::expected<ProcessOutput, std::string> {
    ::kill(-*pid, SIGKILL);
    (void)wait_child(*pid);
    return std::unexpected(program + " did not answer in time and was stopped");
  };

  ProcessOutput output;
  pollfd fds[2] = {{out_pipe->read.get(), POLLIN, 0}, {err_pipe->read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&output.stdout_bytes, &output.stderr_bytes};
  int open_streams = 2;
  while (open_streams > 0) {
    auto p = poll_wait(fds, 2, deadline);
    if (!p) {
      reap_in_background(*pid);
      return fail(p.error());
    }
    if (!*p) return out_of_time();
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto more = read_some(fds[i].fd, *sinks[i]);
      if (!more) {
        reap_in_background(*pid);
        return fail(more.error());
      }
      if (!*more) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  if (deadline) {
    // Both streams closed, but the program may still run: its end is awaited up to the deadline.
    const Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
    pollfd end = {exited.get(), POLLIN, 0};
    if (exited.get() >= 0) {
      if (auto p = poll_wait(&end, 1, deadline); p && !*p) return out_of_time();
    }
  }
  auto status = wait_child(*pid);
  if (!status) return fail(status.error());
  output.status = *status;
  return output;
}

std::expected<ProcessOutput, std::string> run_command_streaming(
    const std::string& program, const std::vector<std::string>& args, const std::vector<EnvPair>& env,
    const std::function<void(const std::string&)>& on_progress, std::optional<std::string_view> input) {
  static constexpr std::string_view kPrefix = "DOWNLOAD_PROGRESS:";
  static constexpr size_t kBuffer = 8192;

  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected("Failed to spawn " + program + ": " + os_error_text(out_pipe.error()));
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected("Failed to spawn " + program + ": " + os_error_text(err_pipe.error()));

  Fd input_fd;
  if (input) {
    auto file = input_file(*input);
    if (!file) return std::unexpected("Failed to spawn " + program + ": " + os_error_text(file.error()));
    input_fd = std::move(*file);
  }

  SpawnSetup setup;
  setup.input = input ? Stdin::Fd : Stdin::Inherit;
  setup.stdin_fd = input_fd.get();
  setup.stdout_fd = out_pipe->write.get();
  setup.stderr_fd = err_pipe->write.get();
  setup.env = env;
  auto pid = start(program, args, setup);
  out_pipe->write.reset();
  err_pipe->write.reset();
  if (!pid) return std::unexpected("Failed to spawn " + program + ": " + os_error_text(pid.error()));

  ProcessOutput output;
  std::string pending;  // bytes of a line not yet ended
  auto handle_line = [&](std::string_view line) -> bool {
    if (!is_valid_utf8(line)) return false;
    std::string_view t = trim(line);
    if (t.starts_with(kPrefix)) {
      while (t.starts_with(kPrefix)) t.remove_prefix(kPrefix.size());
      on_progress(std::string(trim(t)));
    }
    output.stdout_bytes.append(line);
    return true;
  };
  auto read_failure = [&](const std::string& why) {
    // The output is refused, so the run is over: the child is ended and reaped before the
    // caller hears of it, and never outlives the call.
    ::kill(*pid, SIGKILL);
    (void)wait_child(*pid);
    return std::unexpected("Failed to read stdout: " + why);
  };

  pollfd fds[2] = {{out_pipe->read.get(), POLLIN, 0}, {err_pipe->read.get(), POLLIN, 0}};
  int open_streams = 2;
  while (open_streams > 0) {
    if (auto p = poll_wait(fds, 2); !p) return read_failure(os_error_text(p.error()));
    if (fds[0].fd >= 0 && fds[0].revents != 0) {
      char buf[kBuffer];
      ssize_t n;
      do {
        n = ::read(fds[0].fd, buf, sizeof buf);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return read_failure(os_error_text(errno));
      if (n == 0) {
        fds[0].fd = -1;
        --open_streams;
        if (!pending.empty() && !handle_line(pending)) return read_failure("stream did not contain valid UTF-8");
        pending.clear();
      } else {
        // Only the new bytes can hold a line feed: a long line is scanned once.
        size_t search = pending.size();
        pending.append(buf, static_cast<size_t>(n));
        size_t start_at = 0, nl;
        while ((nl = pending.find('\n', search)) != std::string::npos) {
          if (!handle_line(std::string_view(pending).substr(start_at, nl + 1 - start_at)))
            return read_failure("stream did not contain valid UTF-8");
          start_at = search = nl + 1;
        }
        pending.erase(0, start_at);
      }
    }
    if (fds[1].fd >= 0 && fds[1].revents != 0) {
      auto more = read_some(fds[1].fd, output.stderr_bytes);
      if (!more) {
        // Standard error is drained on a best-effort basis; a broken stream ends its reading.
        fds[1].fd = -1;
        --open_streams;
      } else if (!*more) {
        fds[1].fd = -1;
        --open_streams;
      }
    }
  }
  auto status = wait_child(*pid);
  if (!status) return std::unexpected("Failed to wait on child: " + os_error_text(status.error()));
  output.status = *status;
  return output;
}

std::expected<ExitStatus, std::string> run_inherited(const std::string& program, const std::vector<std::string>& args) {
  SpawnSetup setup;
  setup.input = Stdin::Inherit;
  auto pid = start(program, args, setup);
  if (!pid) return std::unexpected(os_error_text(pid.error()));
  auto status = wait_child(*pid);
  if (!status) return std::unexpected(os_error_text(status.error()));
  return *status;
}

std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  SpawnSetup setup;
  setup.input = Stdin::Inherit;
  auto pid = start(program, args, setup);
  if (!pid) return std::unexpected(os_error_text(pid.error()));
  reap_in_background(*pid);
  return {};
}

}  // namespace util

namespace util {

namespace {

// How long an idle OpenMP thread spins before it sleeps. Long enough to bridge the gap between one
// kernel's parallel region and the next, and the wait at a region's end for its slowest thread:
// a thread that has gone to sleep takes tens of microseconds to wake (more in a virtual machine),
// and at 20 microseconds of spin a recogniser batch on 8 threads took longer than on 4. Short
// enough that a machine whose cores are all taken loses little to threads spinning on them.
constexpr double kSpinMicroseconds = 200;

// The spin count of OpenMP's wait loop (one relaxed load and one pause per round) that lasts
// `microseconds` on this core: the pause instruction takes from a few to over a hundred cycles
// depending on the processor, so a fixed count is a different time on every machine.
long spin_count_for(double microseconds) {
  constexpr long kRounds = 4000;
  std::atomic<int> flag{0};
  double best_ns = 1e9;
  for (int trial = 0; trial < 3; ++trial) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < kRounds; ++i) {
      if (flag.load(std::memory_order_relaxed) != 0) break;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best_ns = std::min(best_ns, ns / kRounds);
  }
  const double rounds = microseconds * 1000.0 / std::max(best_ns, 0.5);
  return std::clamp(std::lround(rounds), 1000L, 200000L);
}

}  // namespace

namespace {

// The variables the start-up tuning may set, each with the one that carries the user's own
// value across the exec: "=" and the value, or "-" when the user had none.
struct Tuned {
  const char* name;
  const char* carrier;
};
constexpr Tuned kTuned[] = {{"GLIBC_TUNABLES", "GLYPHTIDE_USER_GLIBC_TUNABLES"},
                            {"GOMP_SPINCOUNT", "GLYPHTIDE_USER_GOMP_SPINCOUNT"}};

void set_tuned(const Tuned& t, const std::string& value) {
  const char* had = std::getenv(t.name);
  ::setenv(t.carrier, had ? ("=" + std::string(had)).c_str() : "-", 1);
  ::setenv(t.name, value.c_str(), 1);
}

// Puts back what the user had for every variable the tuning set; true when there was any.
bool restore_user_environment() {
  bool any = false;
  for (const auto& t : kTuned) {
    const char* carried = std::getenv(t.carrier);
    if (!carried) continue;
    any = true;
    if (carried[0] == '=') {
      ::setenv(t.name, carried + 1, 1);
    } else {
      ::unsetenv(t.name);
    }
    ::unsetenv(t.carrier);
  }
  return any;
}

}  // namespace

void exec_with_memory_settings(const std::string& program, char** argv) {
  constexpr std::string_view kTunable = "glibc.malloc.hugetlb=1";
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string have = tunables ? tunables : "";
  if (have.find("glibc.malloc.hugetlb") == std::string::npos)
    set_tuned(kTuned[0], have.empty() ? std::string(kTunable) : have + ":" + std::string(kTunable));
  if (!std::getenv("GOMP_SPINCOUNT") && !std::getenv("OMP_WAIT_POLICY"))
    set_tuned(kTuned[1], std::to_string(spin_count_for(kSpinMicroseconds)));
  ::execv(program.c_str(), argv);
  const int err = errno;
  restore_user_environment();  // not started: the caller goes on as it was
  errno = err;
}

void apply_memory_settings() {
  // One arena; blocks up to 32 MB come from the heap and stay there for reuse within a request
  // (fresh pages are costly), and the heap is not trimmed on its own until 256 MB are free:
  // the OCR service trims it when a request is done.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The C library and OpenMP have read the tuning by now; nothing this process starts sees it.
  restore_user_environment();
}

void restart_with_memory_settings(char** argv) {
  const bool restarted = std::getenv(kTuned[0].carrier) || std::getenv(kTuned[1].carrier);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const bool tuned = tunables && std::string_view(tunables).find("glibc.malloc.hugetlb") != std::string_view::npos;
  apply_memory_settings();
  if (restarted || tuned) return;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) exec_with_memory_settings(self.string(), argv);
}

}  // namespace util
