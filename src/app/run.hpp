// The application's entry: start-up, then the event loop for the rest of the process's life.
#pragma once

namespace app {

// Builds the shell with its plug-ins, the OCR service, the command dispatcher and the two
// handlers, runs the event loop and ends the process (status 0, or 101 on a fatal start-up
// error). `argv` goes to the shell, which reads "--automation".
[[noreturn]] void run(int argc, char** argv);

}  // namespace app
