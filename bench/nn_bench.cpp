// Times the inference engine on one model and input shape, or writes its output.
//   glyphtide-nn-bench time MODEL.onnx 1x3x544x960 [runs=10] [threads=0]
//   glyphtide-nn-bench profile MODEL.onnx 1x3x544x960 [runs=3] [threads=0]
//   glyphtide-nn-bench dump MODEL.onnx IN.f32 1x3x544x960 OUT.f32
// `time` feeds the ramp (i % 251) / 251 and prints one JSON line: median_ms, min_ms, prepare_ms.
// `profile` also prints the time per operator kind and the whole model's achieved GFLOP/s
// against the cores' fp32 peak, measured here with a loop of fused multiply-adds.
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nn/nn.hpp"
#include "util/process.hpp"

namespace {

nn::Shape parse_shape(const std::string& s) {
  nn::Shape r;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, 'x')) r.push_back(std::stoll(part));
  return r;
}

std::string shape_json(const nn::Shape& s) {
  std::string r = "[";
  for (size_t k = 0; k < s.size(); ++k) r += (k ? "," : "") + std::to_string(s[k]);
  return r + "]";
}

int usage() {
  std::cerr << "usage: glyphtide-nn-bench time|profile MODEL SHAPE [runs] [threads]\n"
               "       glyphtide-nn-bench dump MODEL IN.f32 SHAPE OUT.f32\n";
  return 2;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Twelve independent chains of fused multiply-adds in the widest registers the core has, enough
// to keep every FMA unit busy through its latency; each returns the floating-point operations done.
__attribute__((target("avx512f"))) double fma_loop_avx512(int64_t rounds, float seed) {
  __m512 acc[12];
  for (int k = 0; k < 12; ++k) acc[k] = _mm512_set1_ps(seed + static_cast<float>(k));
  const __m512 a = _mm512_set1_ps(0.999999f), b = _mm512_set1_ps(1e-7f);
  for (int64_t r = 0; r < rounds; ++r)
#pragma GCC unroll 12
    for (int k = 0; k < 12; ++k) acc[k] = _mm512_fmadd_ps(acc[k], a, b);
  __m512 s = acc[0];
  for (int k = 1; k < 12; ++k) s = _mm512_add_ps(s, acc[k]);
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, s);
  volatile float sink = lanes[0];
  (void)sink;
  return static_cast<double>(rounds) * 12 * 16 * 2;
}

__attribute__((target("avx2,fma"))) double fma_loop_avx2(int64_t rounds, float seed) {
  __m256 acc[12];
  for (int k = 0; k < 12; ++k) acc[k] = _mm256_set1_ps(seed + static_cast<float>(k));
  const __m256 a = _mm256_set1_ps(0.999999f), b = _mm256_set1_ps(1e-7f);
  for (int64_t r = 0; r < rounds; ++r)
#pragma GCC unroll 12
    for (int k = 0; k < 12; ++k) acc[k] = _mm256_fmadd_ps(acc[k], a, b);
  __m256 s = acc[0];
  for (int k = 1; k < 12; ++k) s = _mm256_add_ps(s, acc[k]);
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, s);
  volatile float sink = lanes[0];
  (void)sink;
  return static_cast<double>(rounds) * 12 * 8 * 2;
}

// The fp32 peak of `threads` cores at once in GFLOP/s: best of five short runs of the loop on
// every thread, in AVX-512 where the core has it, else AVX2 with FMA; 0 (unknown) without either.
double fp32_peak_gflops(int threads) {
  const bool wide = __builtin_cpu_supports("avx512f");
  if (!wide && !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))) return 0;
  const int64_t rounds = wide ? 2'000'000 : 4'000'000;
  double best = 0;
  for (int rep = 0; rep < 5; ++rep) {
    std::vector<double> flops(static_cast<size_t>(threads));
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        const float seed = static_cast<float>(t);
        flops[t] = wide ? fma_loop_avx512(rounds, seed) : fma_loop_avx2(rounds, seed);
      });
    for (auto& th : pool) th.join();
    const double ms = ms_since(t0);
    double total = 0;
    for (double f : flops) total += f;
    best = std::max(best, total / (ms * 1e6));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  util::restart_with_memory_settings(argv);  // as the application does
  if (argc < 4) return usage();
  const std::string mode = argv[1], path = argv[2];
  auto model = nn::Model::load(path);
  if (!model) {
    std::cerr << model.error() << "\n";
    return 1;
  }
  if (mode == "dump") {
    if (argc < 6) return usage();
    nn::Shape shape = parse_shape(argv[4]);
    nn::Tensor input(shape);
    std::ifstream f(argv[3], std::ios::binary);
    f.read(reinterpret_cast<char*>(input.data()), input.size() * 4);
    if (!f) {
      std::cerr << "cannot read " << argv[3] << "\n";
      return 1;
    }
    auto plan = model->plan({shape});
    if (!plan) {
      std::cerr << plan.error() << "\n";
      return 1;
    }
    auto out = (*plan)->run({input});
    if (!out) {
      std::cerr << out.error() << "\n";
      return 1;
    }
    std::ofstream o(argv[5], std::ios::binary);
    o.write(reinterpret_cast<const char*>(out->front().data()), out->front().size() * 4);
    std::cout << "{\"output\":\"" << model->outputs().front() << "\",\"dims\":" << shape_json(out->front().shape()) << "}\n";
    return 0;
  }
  if (mode != "time" && mode != "profile") return usage();
  const nn::Shape shape = parse_shape(argv[3]);
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : (mode == "time" ? 10 : 3);
  const int threads = argc > 5 ? std::atoi(argv[5]) : 0;
  nn::set_num_threads(threads);
  auto t0 = std::chrono::steady_clock::now();
  auto plan = model->plan({shape});
  const double prepare = ms_since(t0);
  if (!plan) {
    std::cerr << plan.error() << "\n";
    return 1;
  }
  nn::Tensor input(shape);
  for (int64_t i = 0; i < input.size(); ++i) input.data()[i] = static_cast<float>(i % 251) / 251.0f;
  // The first run of a fresh plan: what a picture of a new shape pays after preparing.
  double first = 0;
  for (int i = 0; i < 2; ++i) {
    t0 = std::chrono::steady_clock::now();
    if (auto r = (*plan)->run({input}); !r) {
      std::cerr << r.error() << "\n";
      return 1;
    }
    if (i == 0) first = ms_since(t0);
  }
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto s = std::chrono::steady_clock::now();
    auto r = (*plan)->run({input}, {.profile = mode == "profile"});
    t.push_back(ms_since(s));
  }
  std::sort(t.begin(), t.end());
  const double gflops = (*plan)->flops() / (t[t.size() / 2] * 1e6);
  if (mode == "profile") {
    std::cout << (*plan)->profile_report();
    const int cores = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    const double peak = fp32_peak_gflops(cores);
    std::printf("whole model: %.3f GFLOP in %.3f ms (median): %.1f GFLOP/s, %.1f %% of the fp32 peak of %.1f GFLOP/s "
                "on %d thread(s)\n",
                (*plan)->flops() / 1e9, t[t.size() / 2], gflops, peak > 0 ? 100.0 * gflops / peak : 0.0, peak, cores);
  }
  // A plan for one more image in the batch: the cost of a new shape once the model's weights
  // are in kernel layouts (what a recogniser pays per new region count).
  nn::Shape next = shape;
  next[0] += 1;
  t0 = std::chrono::steady_clock::now();
  auto plan2 = model->plan({next});
  const double prepare_next = ms_since(t0);
  double next_first = -1.0;
  if (plan2) {
    nn::Tensor input2(next, 0.5f);
    t0 = std::chrono::steady_clock::now();
    if ((*plan2)->run({input2})) next_first = ms_since(t0);
  }
  std::printf("{\"model\":\"%s\",\"shape\":%s,\"threads\":%d,\"runs\":%d,\"median_ms\":%.3f,\"min_ms\":%.3f,"
              "\"prepare_ms\":%.3f,\"first_run_ms\":%.3f,\"prepare_next_ms\":%.3f,\"next_first_run_ms\":%.3f,"
              "\"gflop_per_s\":%.1f}\n",
              path.c_str(), shape_json(shape).c_str(), threads, runs, t[t.size() / 2], t[0], prepare, first,
              plan2 ? prepare_next : -1.0, next_first, gflops);
  return 0;
}
