// Working memory that kernels keep between runs, and the means to give it back.
#pragma once

#include <cstddef>
#include <mutex>
#include <shared_mutex>

namespace nn::detail {

// A growable buffer, usually `thread_local` in a kernel: each thread reuses its own from run to
// run. Every live buffer is known to release_scratch(), which frees them all.
class ScratchBuffer {
 public:
  ScratchBuffer();
  ~ScratchBuffer();
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  // At least `bytes` of 64-byte aligned memory, contents unspecified. Only while a RunGuard is
  // held. Throws std::bad_alloc when out of memory.
  void* get(size_t bytes);

 private:
  friend void release_scratch();
  void* mem_ = nullptr;
  size_t bytes_ = 0;
};

// Held while kernels run (shared) and while scratch memory is freed (exclusive), so that no
// buffer is freed under a running kernel.
std::shared_mutex& run_mutex();
using RunGuard = std::shared_lock<std::shared_mutex>;

// Frees every scratch buffer; the caller holds run_mutex() exclusively.
void release_scratch();

}  // namespace nn::detail
