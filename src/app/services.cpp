// The services the commands use in the running application.
#include "app/clipboard.hpp"
#include "app/commands.hpp"
#include "converter/pandoc_engine.hpp"
#include "ocr/manager.hpp"
#include "ocr/tesseract_engine.hpp"

namespace app {

// Built once on first use, which the language makes thread-safe, and kept until the process ends,
// so the returned reference can be held. Entries that need the OCR manager fetch it from the app
// at each call, so this table can exist before the manager does.
const Services& default_services() {
  static const Services services = [] {
    Services s;
    s.ocr_image = [](shell::App& app, const std::string& path, const std::string& engine,
                     const std::optional<std::string>& tesseract_path, const std::optional<saas::SaasOcrParams>& saas) {
      return app.state<ocr::OcrManager>().ocr_image(path, engine, tesseract_path, saas);
    };
    s.initialize_ocr = [](shell::App& app) {
      // The event callback keeps this plain pointer, so the app must outlive any use of the
      // callback. A failed emit is ignored.
      shell::App* handle = &app;
      return app.state<ocr::OcrManager>().init(
          app.resource_dir(), [handle](const std::string& event, const nlohmann::json& payload) {
            (void)handle->emit(event, payload);
          });
    };
    s.find_tesseract = [] { return ocr::tesseract_engine::find_tesseract_binary(); };
    s.find_pandoc = [] { return converter::pandoc_engine::find_pandoc_binary(); };
    s.tesseract_diagnostics = [](const std::optional<std::string>& path) {
      return ocr::tesseract_engine::get_diagnostics(path);
    };
    s.read_clipboard = [] { return read_clipboard_from_task(); };
    return s;
  }();
  return services;
}

// Binds the two-argument overload to the running application's table; callers of that overload can
// supply other functions instead.
bool dispatch_command(const shell::Invoke& call) { return dispatch_command(call, default_services()); }

}  // namespace app
