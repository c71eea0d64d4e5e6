#include "app/run.hpp"
#include "util/process.hpp"

int main(int argc, char** argv) {
  util::restart_with_memory_settings(argv);
  app::run(argc, argv);
}
