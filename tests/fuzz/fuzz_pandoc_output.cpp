// The readers of Pandoc's output on untrusted bytes: its format listings and its version line.
#include <cstdlib>

#include "converter/pandoc_engine.hpp"
#include "fuzz_input.hpp"
#include "util/text.hpp"
#include "util/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const bool listing = input.byte() & 1;
  std::string_view text = input.rest();
  if (listing) {
    for (const auto& name : converter::pandoc_engine::parse_format_list(text))
      if (name.empty() || !util::is_valid_utf8(name) || util::trim(name) != name) std::abort();
    return 0;
  }
  if (auto version = util::parse_version_word(text)) {
    if (version->empty() || (*version)[0] < '0' || (*version)[0] > '9') std::abort();
    (void)util::major_version(*version);
  }
  return 0;
}
