// The gravity sweep's internals: the step-by-step reference turn, the rows
// of per-pair terms that the vector kernels compute, and the choice of
// vector path for tests and benchmarks.
#pragma once

#include "engine/state.h"

namespace starsim {

// One star's whole turn, step by step: the reference for every faster path.
void ReferenceTurn(int i, RunContext& context);

// The vector paths of the shipping sweep. All give the reference's bits;
// Auto picks the widest one the processor has, Scalar is the reference.
// SSE2, AVX2 and AVX-512 exist on x86-64 only, NEON on AArch64 only, the
// 128-bit SIMD of WebAssembly in the browser build only; a path this build
// has no kernels for is not supported.
enum class SweepPath { Auto, Scalar, Sse2, Avx2, Avx512, Neon, Wasm128 };
bool SweepPathSupported(SweepPath path);
void SetSweepPath(SweepPath path);  // for tests and benchmarks
SweepPath ActiveSweepPath();
// "scalar", "SSE2", "AVX2", "AVX-512", "NEON", "WebAssembly SIMD128", "auto"
const char* SweepPathName(SweepPath path);

namespace detail {

// Room for 1001 partners rounded up to whole blocks of eight lanes.
inline constexpr int kRowSlots = 1008;

// The pull terms (a * dx) / r and (a * dy) / r of one star against partners
// 0..n, with what the turn needs to know before adding them. A lane that is
// not a partner (the star itself, a stale lane, the tail) holds -0.0, which
// leaves a sum unchanged, -0 and +0 included.
struct Row {
  // Zero until computed: a row is initialised as a constant (each thread's
  // pair of rows is in its thread-local storage).
  alignas(64) double termX[kRowSlots]{};
  alignas(64) double termY[kRowSlots]{};
  int star = -1;
  int n = -1;
  int stale = -1;          // partner whose position changed after the row was computed
  bool collision = false;  // some partner (stale lane left out) closer than 2
  double minR = 0;         // smallest partner distance (stale lane left out)
};

struct Kernels {
  // Fills `row` for star k against partners 0..n, leaving out lane `skip`
  // (besides k itself) as stale.
  void (*computeRow)(int k, int n, int skip, Row& row);
  // Adds the terms of `current` one by one in partner order into the sums
  // and, in the same loop, fills `next` for star k (stale lane `skip`);
  // k = -1 fills nothing.
  void (*sumAndComputeRow)(const Row& current, double& sumX, double& sumY, int k, int skip, Row& next);
};

#if defined(__x86_64__)
extern const Kernels kSse2;
extern const Kernels kAvx2;
extern const Kernels kAvx512;
#elif defined(__aarch64__)
extern const Kernels kNeon;
#elif defined(__wasm_simd128__)
extern const Kernels kWasm128;
#endif

// The kernels that run `path` (after Auto is resolved); null for the
// reference, and for a path this build has no kernels for.
const Kernels* KernelsFor(SweepPath path);

}  // namespace detail

}  // namespace starsim
