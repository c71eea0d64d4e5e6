// The application, started by the launcher (launch.cpp) with the start-up settings in place.
#include "app/run.hpp"
#include "util/process.hpp"

int main(int argc, char** argv) {
  util::apply_memory_settings();
  app::run(argc, argv);
}
