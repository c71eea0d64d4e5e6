// The reader of the cloud service's answers on untrusted text: a job, a provider list or any
// JSON value, chosen by the first byte. What is read must be written back as text that reads
// to the same record, and a finished job's text must come out of any result.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "saas/answer_reader.hpp"
#include "saas/extract.hpp"

namespace {

bool same(const saas::JobResponse& a, const saas::JobResponse& b) {
  return a.id == b.id && a.status == b.status && a.result == b.result && a.error == b.error &&
         a.provider_id == b.provider_id && a.created_at == b.created_at && a.updated_at == b.updated_at;
}

bool same(const saas::ProviderInfo& a, const saas::ProviderInfo& b) {
  return a.id == b.id && a.name == b.name && a.description == b.description && a.is_async == b.is_async;
}

void job(std::string_view text) {
  auto read = saas::read_job_response(text);
  if (!read) return;
  auto again = saas::read_job_response(saas::write_json(*read));
  if (!again || !same(*read, *again)) std::abort();
  if (read->result) (void)saas::extract_text_from_result(*read->result);
}

void providers(std::string_view text) {
  auto read = saas::read_provider_list(text);
  if (!read) return;
  auto again = saas::read_provider_list(saas::write_json(*read));
  if (!again || again->size() != read->size()) std::abort();
  for (size_t i = 0; i < read->size(); ++i)
    if (!same((*read)[i], (*again)[i])) std::abort();
}

void value(std::string_view text) {
  auto read = saas::read_json_value(text);
  if (!read) return;
  auto again = saas::read_json_value(saas::json_text(*read));
  if (!again || *again != *read) std::abort();
  (void)saas::extract_text_from_result(*read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  switch (input.byte() % 3) {
    case 0: job(input.rest()); break;
    case 1: providers(input.rest()); break;
    default: value(input.rest()); break;
  }
  return 0;
}
