#include "app/run.hpp"

int main(int argc, char** argv) { app::run(argc, argv); }
