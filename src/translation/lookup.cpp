// Where the argos-translate command is, and which interpreter runs it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "translation/argos_engine.hpp"
#include "translation/run_script.hpp"
#include "util/finder.hpp"
#include "util/path_parts.hpp"
#include "util/text.hpp"

namespace translation::argos_engine {

namespace {

// Both the longest first line that is kept and the size of the read buffer.
constexpr size_t kFirstLineLimit = 4096;

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because directories usually carry the execute bit too.
bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool mentions_python(std::string_view s) { return util::ascii_lower(s).find("python") != std::string::npos; }

// The bytes before the first line feed, reading no more than kFirstLineLimit bytes: the file
// may be a device or a pipe that never ends. Nothing when the file cannot be read.
std::optional<std::string> read_first_line(const std::string& path) {
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here. O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string line;
  char buf[kFirstLineLimit];
  bool failed = false;
  while (line.size() < kFirstLineLimit) {
    // Each read asks only for what is left of the limit, so `line` cannot outgrow it. An
    // interrupted read is repeated, and end of file keeps what was read so far.
    const ssize_t n = ::read(fd, buf, kFirstLineLimit - line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    const std::string_view chunk(buf, static_cast<size_t>(n));
    const size_t nl = chunk.find('\n');
    line.append(chunk.substr(0, nl));
    if (nl != std::string_view::npos) break;
  }
  ::close(fd);
  // After a read error the partial line is dropped, since a shortened interpreter line could name
  // the wrong program.
  if (failed) return std::nullopt;
  return line;
}

// For "/opt/x/bin/argos-translate" this tries "/opt/x/bin/python3", then "/opt/x/bin/python". A
// path that cannot be split goes straight to the bare name.
std::string fallback_interpreter(const std::string& argos_path) {
  if (auto parts = util::split_file_name(argos_path)) {
    for (const char* name : {"python3", "python"}) {
      const std::string candidate = util::join_path_text(parts->parent, name);
      if (util::path_exists(candidate)) return candidate;
    }
  }
  return "python3";
}

}  // namespace

std::expected<std::string, std::string> find_argos_binary() {
  static constexpr std::string_view kName = "argos-translate";
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      // An empty entry in PATH stands for the current directory: "/usr/bin::/bin" has three
      // entries, the middle one being ".". The first executable found wins.
      const std::string candidate = util::join_path_text(dir.empty() ? "." : std::string(dir), std::string(kName));
      if (is_executable_file(candidate)) return candidate;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (const char* home = std::getenv("HOME"); home && util::is_valid_utf8(home)) {
    for (const std::string& c : {std::string("/usr/local/bin/argos-translate"), std::string("/usr/bin/argos-translate"),
                                 std::string(home) + "/.local/bin/argos-translate"}) {
      if (util::path_exists(c)) return c;
    }
  }
  return std::unexpected(std::string("Argos Translate not found"));
}

// A given path is returned without a check that it exists; only a missing one starts the search.
std::expected<std::string, std::string> argos_path_or_lookup(const std::optional<std::string>& argos_path) {
  if (argos_path) return *argos_path;
  return find_argos_binary();
}

std::optional<std::string> interpreter_from_line(std::string_view first_line) {
  const std::string text = util::utf8_lossy(first_line);
  std::string_view line = util::trim(text);
  if (!line.starts_with("#!") || !mentions_python(line)) return std::nullopt;
  while (line.starts_with("#!")) line.remove_prefix(2);
  const auto tokens = util::split_whitespace(line);
  if (tokens.empty()) return std::nullopt;
  const std::string_view first = tokens.front();
  // With env the interpreter is a later word: "#!/usr/bin/env -S python3 -u" skips "-S" and gives
  // "python3". "#!/opt/python/bin/env bash" passes the first test through its folder name but
  // gives nothing here.
  if (first.ends_with("/env") || first.ends_with("\\env")) {
    for (size_t i = 1; i < tokens.size(); ++i) {
      if (mentions_python(tokens[i])) return std::string(tokens[i]);
    }
    return std::nullopt;
  }
  // Without env the first word is the interpreter and its options are dropped:
  // "#!/opt/x/bin/python3 -E" gives "/opt/x/bin/python3".
  return std::string(first);
}

// Has no failure result: an unreadable file, a compiled program or a script for another
// interpreter all lead to the fallback.
std::string resolve_argos_python(const std::string& argos_path) {
  if (auto line = read_first_line(argos_path)) {
    if (auto interpreter = interpreter_from_line(*line)) return *interpreter;
  }
  return fallback_interpreter(argos_path);
}

}  // namespace translation::argos_engine
