// The command table: names, argument reading, synchronous or task execution, one answer.
#include <exception>
#include <unordered_map>

#include "app/commands.hpp"
#include "converter/pandoc_engine.hpp"
#include "runtime/runtime.hpp"
#include "translation/argos_engine.hpp"
#include "util/finder.hpp"

namespace app {

namespace {

using Result = std::expected<OrderedJson, std::string>;
using Body = Result (*)(const shell::Invoke&, const Services&);

// Expands to several statements in the caller's scope and leaves a second variable behind, so it
// needs a braced block and a name not yet used in the function. On an error it returns from the
// enclosing function at once, which makes the order of the uses the order in which argument errors
// are reported.
#define TRY_ASSIGN(var, expr)                              \
  auto var##_result = (expr);                              \
  if (!var##_result) return std::unexpected(var##_result.error()); \
  auto var = std::move(*var##_result)

// Carries a typed success or an error text over into a Result. A value that is already OrderedJson
// is moved through as it stands; other types go through the OrderedJson constructor, so a
// std::string becomes a JSON string and a vector becomes an array.
template <class T>
Result value_or_error(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(r.error());
  if constexpr (std::is_same_v<T, OrderedJson>) {
    return std::move(*r);
  } else {
    return OrderedJson(std::move(*r));
  }
}

// For operations that succeed without a value: the call still resolves, with JSON null as its
// value.
Result null_or_error(const std::expected<void, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return OrderedJson(nullptr);
}

// Turns an empty path into nullopt, so the functions that take this result see a missing resource
// folder as absent and not as a relative, empty path.
std::optional<std::filesystem::path> resource_dir_of(shell::App& app) {
  auto dir = app.resource_dir();
  if (dir.empty()) return std::nullopt;
  return dir;
}

saas::SaasOcrParams to_params(const SaasOptions& o) { return {o.base_url, o.provider_id, o.timeout_ms}; }

// ---- synchronous ----

Result health_check(const shell::Invoke&, const Services&) { return OrderedJson("OK"); }
Result is_native_ocr_available(const shell::Invoke&, const Services&) { return OrderedJson(false); }
Result get_default_explorer_command(const shell::Invoke&, const Services&) { return OrderedJson("xdg-open"); }
Result default_paths(const shell::Invoke&, const Services& s) { return to_json(get_default_paths(s)); }

Result downloads_path(const shell::Invoke& call, const Services&) {
  auto path = get_downloads_path(call.app());
  // A folder that cannot be determined is not an error here: the call resolves with null and is
  // not rejected.
  return path ? OrderedJson(*path) : OrderedJson(nullptr);
}

Result cli_diagnostics(const shell::Invoke& call, const Services& s) {
  // A temporary Args is enough for a single argument, because what it yields is an independent
  // value and not a pointer into the reader.
  TRY_ASSIGN(args, Args(call).record("args", read_cli_diagnostics_args));
  return to_json(get_cli_diagnostics(s, args));
}

Result set_saas_api_key(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(key, Args(call).string("key"));
  return null_or_error(saas::set_api_key(key));
}

Result clear_saas_api_key(const shell::Invoke&, const Services&) { return null_or_error(saas::clear_api_key()); }
Result has_saas_api_key(const shell::Invoke&, const Services&) { return OrderedJson(saas::has_api_key()); }

// ---- asynchronous ----

Result ocr_image(const shell::Invoke& call, const Services& s) {
  // One reader serves all four arguments: the first lookup builds a sorted copy of the payload
  // inside it and the later ones reuse that copy.
  Args a(call);
  // Arguments are read in this order and the first failure ends the body. A call that lacks both
  // path and engine is therefore told only about path.
  TRY_ASSIGN(path, a.string("path"));
  TRY_ASSIGN(engine, a.string("engine"));
  TRY_ASSIGN(tesseract_path, a.optional_string("tesseractPath"));
  TRY_ASSIGN(options, a.optional_record("saasOptions", read_saas_options));
  std::optional<saas::SaasOcrParams> params;
  // Without options params stays empty, so the engine receives "no settings" and not a record of
  // blank fields.
  if (options) params = to_params(*options);
  return value_or_error(s.ocr_image(call.app(), path, engine, tesseract_path, params));
}

Result initialize_ocr(const shell::Invoke& call, const Services& s) { return null_or_error(s.initialize_ocr(call.app())); }

Result open_explorer_cmd(const shell::Invoke& call, const Services&) {
  Args a(call);
  TRY_ASSIGN(path, a.string("path"));
  TRY_ASSIGN(custom, a.optional_string("customCommand"));
  return null_or_error(open_explorer(path, custom));
}

Result read_image_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(path, Args(call).string("path"));
  return value_or_error(read_image_as_base64(path));
}

Result save_temp_image_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(data, Args(call).string("imageData"));
  return value_or_error(save_temp_image(data));
}

Result write_text_file_cmd(const shell::Invoke& call, const Services&) {
  Args a(call);
  TRY_ASSIGN(path, a.string("path"));
  TRY_ASSIGN(content, a.string("content"));
  return null_or_error(write_text_file(path, content));
}

Result capture_cmd(const shell::Invoke& call, const Services& s) {
  TRY_ASSIGN(last, Args(call).optional_string("lastBase64"));
  auto image = capture_from_screen_image(s, last);
  if (!image) return std::unexpected(image.error());
  // CapturedImage is no JSON type, so value_or_error does not fit here; the to_json overload
  // writes its keys as path, then base64.
  return to_json(*image);
}

Result download_clipboard_cmd(const shell::Invoke& call, const Services& s) {
  TRY_ASSIGN(output, Args(call).optional_string("outputPath"));
  return value_or_error(download_clipboard_image(s, call.app(), output));
}

Result licenses_cmd(const shell::Invoke& call, const Services&) {
  // Both candidate folders are handed over, the resource folder as an optional and the program's
  // own folder as a plain path; the same pair goes to the script and icon commands below.
  return value_or_error(get_licenses_content(resource_dir_of(call.app()), util::program_folder()));
}

Result script_cmd(const shell::Invoke& call, const Services&) {
  return value_or_error(get_desktop_integration_script(resource_dir_of(call.app()), util::program_folder()));
}

Result save_icon_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(output, Args(call).string("outputPath"));
  return null_or_error(save_app_icon(resource_dir_of(call.app()), util::program_folder(), output));
}

Result install_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(command, Args(call).string("command"));
  // The text is passed on unchecked because run_install_command does the checking: after trimming
  // it must equal the one accepted command, or an error comes back and nothing is started.
  return null_or_error(run_install_command(command));
}

Result convert_document_cmd(const shell::Invoke& call, const Services&) {
  Args a(call);
  TRY_ASSIGN(input, a.string("inputPath"));
  TRY_ASSIGN(format, a.string("outputFormat"));
  TRY_ASSIGN(pandoc, a.optional_string("pandocPath"));
  TRY_ASSIGN(output, a.optional_string("outputPath"));
  return value_or_error(converter::pandoc_engine::convert_document(call.app().download_dir(), input, format, pandoc, output));
}

Result pandoc_formats_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(pandoc, Args(call).optional_string("pandocPath"));
  return value_or_error(converter::pandoc_engine::get_supported_formats(pandoc));
}

Result pandoc_input_formats_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(pandoc, Args(call).optional_string("pandocPath"));
  return value_or_error(converter::pandoc_engine::get_input_formats(pandoc));
}

Result translate_cmd(const shell::Invoke& call, const Services&) {
  Args a(call);
  TRY_ASSIGN(text, a.string("text"));
  TRY_ASSIGN(from, a.string("fromLang"));
  TRY_ASSIGN(to, a.string("toLang"));
  TRY_ASSIGN(argos, a.optional_string("argosPath"));
  shell::App& app = call.app();
  // The callback borrows the app, so it may be used only while this call is still running. The
  // percentage is text and is sent as a JSON string, so "42" arrives as a string and not as a
  // number. A failed emit is dropped, so that lost progress does not stop the translation.
  auto on_progress = [&app](const std::string& percent) { (void)app.emit("download_progress", Json(percent)); };
  return value_or_error(translation::argos_engine::perform_translation(text, from, to, argos, on_progress));
}

Result languages_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(argos, Args(call).optional_string("argosPath"));
  return value_or_error(translation::argos_engine::get_available_languages(argos));
}

Result installed_languages_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(argos, Args(call).optional_string("argosPath"));
  return value_or_error(translation::argos_engine::get_installed_languages(argos));
}

Result list_providers_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(args, Args(call).record("args", read_list_providers_args));
  auto providers = saas::list_providers(args.base_url, args.timeout_ms);
  if (!providers) return std::unexpected(providers.error());
  // The saas functions write their own JSON text, which is parsed back so that the answer keeps
  // the key order of that text. Text that does not parse throws, and run_and_answer turns the
  // exception into a rejection.
  return OrderedJson::parse(saas::write_json(*providers));
}

Result create_job_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(args, Args(call).record("args", read_create_job_args));
  auto job = saas::create_job(args.base_url, args.timeout_ms, args.params);
  if (!job) return std::unexpected(job.error());
  return OrderedJson::parse(saas::write_json(*job));
}

Result job_status_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(args, Args(call).record("args", read_job_status_args));
  auto job = saas::get_job_status(args.base_url, args.timeout_ms, args.job_id);
  if (!job) return std::unexpected(job.error());
  return OrderedJson::parse(saas::write_json(*job));
}

Result job_result_cmd(const shell::Invoke& call, const Services&) {
  TRY_ASSIGN(args, Args(call).record("args", read_job_result_args));
  auto result = saas::get_job_result(args.base_url, args.timeout_ms, args.job_id);
  if (!result) return std::unexpected(result.error());
  return OrderedJson::parse(saas::json_text(*result));
}

#undef TRY_ASSIGN

// One command: the name the page sends, where the body runs, and the body. With sync true the body
// runs on the thread that calls dispatch_command and holds it until the answer is given; with
// false it runs in a spawned task, which suits work on files, processes or the network.
struct Entry {
  const char* name;
  bool sync;
  Body body;
};

// The single list from which both the lookup map and command_names are built, so a new command is
// added here. Its name must be 9 to 35 characters long, or the length test in dispatch_command
// turns it away before the lookup.
const Entry kTable[] = {
    {"ocr_image", false, ocr_image},
    {"initialize_ocr", false, initialize_ocr},
    {"health_check", true, health_check},
    {"is_native_ocr_available", true, is_native_ocr_available},
    {"get_default_paths", true, default_paths},
    {"get_downloads_path", true, downloads_path},
    {"get_default_explorer_command", true, get_default_explorer_command},
    {"get_cli_diagnostics", true, cli_diagnostics},
    {"set_saas_api_key", true, set_saas_api_key},
    {"clear_saas_api_key", true, clear_saas_api_key},
    {"has_saas_api_key", true, has_saas_api_key},
    {"open_explorer", false, open_explorer_cmd},
    {"read_image_as_base64", false, read_image_cmd},
    {"save_temp_image", false, save_temp_image_cmd},
    {"write_text_file", false, write_text_file_cmd},
    {"capture_from_screen_image", false, capture_cmd},
    {"download_clipboard_image", false, download_clipboard_cmd},
    {"get_licenses_content", false, licenses_cmd},
    {"get_desktop_integration_script", false, script_cmd},
    {"save_app_icon", false, save_icon_cmd},
    {"run_install_command", false, install_cmd},
    {"convert_document", false, convert_document_cmd},
    {"get_pandoc_formats", false, pandoc_formats_cmd},
    {"get_pandoc_input_formats", false, pandoc_input_formats_cmd},
    {"translate_text", false, translate_cmd},
    {"get_translation_languages", false, languages_cmd},
    {"get_installed_translation_languages", false, installed_languages_cmd},
    {"saas_list_providers", false, list_providers_cmd},
    {"saas_create_job", false, create_job_cmd},
    {"saas_get_job_status", false, job_status_cmd},
    {"saas_get_job_result", false, job_result_cmd},
};

// Built at the first call and constant afterwards; initialization of a local static is
// thread-safe. The keys are views of string literals and the values point into kTable, both of
// which last for the whole program, so nothing here can dangle.
const std::unordered_map<std::string_view, const Entry*>& table() {
  static const auto map = [] {
    std::unordered_map<std::string_view, const Entry*> m;
    // emplace keeps the first entry of a repeated name, while command_names would list the name
    // twice, so names have to be unique.
    for (const auto& e : kTable) m.emplace(e.name, &e);
    return m;
  }();
  return map;
}

// Runs the body and answers the call; nothing escapes as an exception.
void run_and_answer(const Entry& entry, const shell::Invoke& call, const Services& services) {
  Result result;
  try {
    // An exception from the body is turned into an error text, so it takes the same path to reject
    // as an error the body returns. For asynchronous commands this also keeps it from leaving the
    // spawned task.
    result = entry.body(call, services);
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  } catch (...) {
    result = std::unexpected(std::string("unknown error"));
  }
  if (result) {
    call.resolve(std::move(*result));
  } else {
    call.reject(result.error());
  }
}

}  // namespace

// Names in table order, copied into strings once and shared by later callers through the
// reference.
const std::vector<std::string>& command_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& e : kTable) v.emplace_back(e.name);
    return v;
  }();
  return names;
}

// The return value says whether the command is known, not whether it succeeded. After false the
// call has not been answered here, so that is left to the caller; after true the answer has been
// given or will come from the task.
bool dispatch_command(const shell::Invoke& call, const Services& services) {
  const std::string& name = call.command();
  // Skips hashing for names that cannot match. The bounds are the shortest and longest names in
  // the table: ocr_image has 9 characters and get_installed_translation_languages has 35. A name
  // outside them needs new bounds.
  if (name.size() < 9 || name.size() > 35) return false;
  const auto& map = table();
  const auto it = map.find(name);
  if (it == map.end()) return false;
  const Entry& entry = *it->second;
  if (entry.sync) {
    run_and_answer(entry, call, services);
    return true;
  }
  // The task holds plain references to the entry and the services. The entry lives in the static
  // table, but the services must outlive the spawned tasks.
  try {
    // The task owns a copy of the call (copies share it) and reads the arguments itself.
    runtime::spawn([&entry, call, &services] { run_and_answer(entry, call, services); });
  } catch (const std::exception& e) {
    // No task exists to answer the call, so it is rejected here. The result is still true, because
    // the command was recognized and has its answer.
    call.reject(std::string("failed to spawn task: ") + e.what());
  }
  return true;
}

}  // namespace app
