// The readers of Argos Translate's output on untrusted bytes: the language lists, the
// translation script's answer and the interpreter line of its launcher.
#include "fuzz_input.hpp"
#include "translation/argos_engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace argos = translation::argos_engine;
  fuzz::Input input(data, size);
  const uint8_t pick = input.byte();
  switch (pick % 3) {
    case 0: (void)argos::parse_language_output(input.rest()); break;
    case 1: {
      std::string_view out = input.piece();
      (void)argos::parse_translation_output(pick & 4, out, input.rest());
      break;
    }
    default: (void)argos::interpreter_from_line(input.rest()); break;
  }
  return 0;
}
