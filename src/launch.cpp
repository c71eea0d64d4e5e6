// The command the user runs. Two settings of the application (the allocator's use of huge
// pages, OpenMP's idle spin) are read from the environment as a program starts, before its
// code runs: this small program puts them there and becomes the application, which lies in
// "libexec" of its resource folder under the same name. Being small, it costs almost nothing before the
// application starts; the application gives the user's environment back to what it starts.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/finder.hpp"
#include "util/process.hpp"

int main(int, char** argv) {
  const auto self = util::program_path();
  if (!self) {
    std::fprintf(stderr, "glyphtide: cannot find the program's own path: %s\n", self.error().c_str());
    return 127;
  }
  const std::string app = (util::resource_folder_for(*self) / "libexec" / "glyphtide").string();
  util::exec_with_memory_settings(app, argv);
  std::fprintf(stderr, "glyphtide: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
  return 127;
}
