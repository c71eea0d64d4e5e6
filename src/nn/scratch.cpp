#include "nn/scratch.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "nn/nn.hpp"

namespace nn::detail {
namespace {

struct Registry {
  std::mutex mu;
  std::vector<ScratchBuffer*> live;
};

// Never destroyed: thread-local buffers of threads still running at exit unregister late.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

std::shared_mutex& run_mutex() {
  static std::shared_mutex* m = new std::shared_mutex;
  return *m;
}

ScratchBuffer::ScratchBuffer() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.live.push_back(this);
}

ScratchBuffer::~ScratchBuffer() {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mu);
    r.live.erase(std::find(r.live.begin(), r.live.end(), this));
  }
  large_free(mem_);
}

void* ScratchBuffer::get(size_t bytes) {
  if (bytes <= bytes_ && mem_) return mem_;
  // The registry's lock keeps release_scratch() from seeing a half-replaced buffer.
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  large_free(mem_);
  mem_ = large_alloc(bytes);
  bytes_ = mem_ ? bytes : 0;
  if (!mem_) throw std::bad_alloc();
  return mem_;
}

void release_scratch() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  for (ScratchBuffer* b : r.live) {
    large_free(b->mem_);
    b->mem_ = nullptr;
    b->bytes_ = 0;
  }
}

}  // namespace nn::detail
