#include "app/run.hpp"
#include "util/process.hpp"

int main(int argc, char** argv) {
  util::restart_with_huge_pages(argv);
  app::run(argc, argv);
}
