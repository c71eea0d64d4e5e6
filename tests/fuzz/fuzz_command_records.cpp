// The result writers of the commands on untrusted texts (paths and tool outputs are whatever
// the system holds, not always UTF-8). The reply the page receives must be JSON, and texts that
// are UTF-8 must arrive unchanged.
#include <cstdlib>
#include <string>

#include "app/records.hpp"
#include "fuzz_input.hpp"
#include "shell/bridge.hpp"
#include "util/text.hpp"

namespace {

bool all_utf8 = true;

std::optional<std::string> text(fuzz::Input& input, uint8_t flags, int bit) {
  std::string_view piece = input.piece();
  if (flags & (1u << bit)) return std::nullopt;
  all_utf8 = all_utf8 && util::is_valid_utf8(piece);
  return std::string(piece);
}

// The reply text must parse; when every text was UTF-8 it must carry `value` unchanged.
void check_reply(const app::OrderedJson& value) {
  std::string reply = shell::reply_text(true, value);
  app::OrderedJson parsed;
  try {
    parsed = app::OrderedJson::parse(reply);
  } catch (const std::exception&) {
    std::abort();
  }
  if (!parsed.is_object() || parsed["ok"] != true) std::abort();
  if (all_utf8 && parsed["value"] != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t flags = input.byte();
  all_utf8 = true;
  switch (input.byte() % 3) {
    case 0: {
      app::DefaultPaths paths{text(input, flags, 0), text(input, flags, 1), text(input, flags, 2),
                              text(input, flags, 3)};
      check_reply(app::to_json(paths));
      break;
    }
    case 1: {
      app::CapturedImage image{text(input, flags, 7).value_or(""), text(input, flags, 7).value_or("")};
      check_reply(app::to_json(image));
      break;
    }
    default: {
      app::CliDiagnostics diagnostics;
      auto record = [&](int bit) -> std::optional<app::OrderedJson> {
        auto t = text(input, flags, bit);
        if (!t) return std::nullopt;
        return app::OrderedJson{{"path", *t}, {"version", nullptr}};
      };
      diagnostics.pandoc = record(0);
      diagnostics.argos = record(1);
      diagnostics.tesseract = record(2);
      while (!input.rest().empty()) diagnostics.warnings.push_back(*text(input, 0, 0));
      check_reply(app::to_json(diagnostics));
      break;
    }
  }
  return 0;
}
