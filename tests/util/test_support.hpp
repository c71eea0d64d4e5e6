// Temporary folders, files, fake programs and environment settings for the tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place with a unique suffix, so it needs this
    // writable string rather than a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "gt-util-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& content, mode_t mode = 0644) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  // The unnamed stream closes at the end of this statement, so the content is written out before
  // chmod sets the mode, which the umask does not reduce.
  std::ofstream(p, std::ios::binary) << content;
  ::chmod(p.c_str(), mode);
}

// An executable /bin/sh script.
inline std::filesystem::path write_script(const std::filesystem::path& dir, const std::string& name,
                                          const std::string& body) {
  auto p = dir / name;
  write_file(p, "#!/bin/sh\n" + body + "\n", 0755);
  return p;
}

// Sets (or, with nullptr, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv can invalidate the pointer. An empty optional means
    // the variable was unset, which differs from being set to "".
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testing_support
