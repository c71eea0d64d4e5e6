// Environment of the OCR tests.
#pragma once

#include <cstdlib>

#include "../util/test_support.hpp"

using testing_support::ScopedEnv;

// Tesseract's OpenMP workers spin while they wait; on a busy machine (tests run in parallel)
// one thread per run is many times faster. A value set from outside is kept.
inline const bool kOneTesseractThread = (::setenv("OMP_THREAD_LIMIT", "1", 0), true);
