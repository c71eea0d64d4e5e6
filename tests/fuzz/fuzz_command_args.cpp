// The command-argument reader on untrusted call bodies: the JSON text (or raw bytes) the page
// sends, read by key as strings and as every record the commands take. A job request that
// passes is written as the cloud service receives it, and that text must read back to the
// same request.
#include <cstdlib>
#include <string>

#include "app/records.hpp"
#include "fuzz_input.hpp"
#include "saas/answer_reader.hpp"

namespace {

// The keys the commands read their arguments from.
constexpr std::string_view kKeys[] = {"path", "engine", "tesseractPath", "options", "args", "params", "content"};

bool same(const saas::CreateJobParams& a, const saas::CreateJobParams& b) {
  return a.provider_id == b.provider_id && a.storage_id == b.storage_id && a.document_url == b.document_url &&
         a.document_base64 == b.document_base64 && a.mime == b.mime && a.name == b.name && a.prompt == b.prompt &&
         a.model == b.model && a.document_type == b.document_type;
}

// The text written for `params` must read back to `params`.
void check_round_trip(const saas::CreateJobParams& params) {
  auto value = saas::read_json_value(saas::write_json(params));
  if (!value) std::abort();
  auto again = saas::read_create_job_params(*value);
  if (!again || !same(params, *again)) std::abort();
}

void read_records(const app::Json& value) {
  (void)app::read_saas_options(value);
  (void)app::read_list_providers_args(value);
  (void)app::read_job_status_args(value);
  (void)app::read_job_result_args(value);
  (void)app::read_cli_diagnostics_args(value);
  if (auto args = app::read_create_job_args(value)) check_round_trip(args->params);
  if (auto params = app::read_create_job_params(value)) check_round_trip(*params);
}

void read_arguments(const app::Args& args) {
  for (auto key : kKeys) {
    (void)args.string(key);
    (void)args.optional_string(key);
    (void)args.record(key, app::read_saas_options);
    (void)args.optional_record(key, app::read_saas_options);
    (void)args.record(key, app::read_create_job_args);
    (void)args.optional_record(key, app::read_cli_diagnostics_args);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const bool raw = input.byte() & 1;
  std::string_view body = input.rest();
  shell::Payload payload = raw ? shell::Payload::from_bytes({body.begin(), body.end()})
                               : shell::Payload::from_json_text(std::string(body));
  shell::Invoke call("fuzz_command", std::move(payload), nullptr, [](bool, const shell::Json&) {});
  read_arguments(app::Args(call));
  if (raw) return 0;
  app::Json value;
  try {
    value = app::Json(call.payload().json());
  } catch (const std::exception&) {
    return 0;  // not JSON: the reader above already answered with the parser's message
  }
  read_records(value);
  if (value.is_object())
    for (const auto& [key, member] : value.items()) read_records(member);
  return 0;
}
