// The cloud OCR client as the rest of the program sees it: records, the API key store, the
// service's requests, result text and the recognition of one image.
#pragma once

#include "saas/answer_reader.hpp"
#include "saas/cloud_ocr.hpp"
#include "saas/extract.hpp"
#include "saas/key_store.hpp"
#include "saas/records.hpp"
#include "saas/requests.hpp"
