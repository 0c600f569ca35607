// The WebAssembly vector kernel of the gravity sweep: 128-bit SIMD, two
// double lanes, for the browser build (compiled with -msimd128; a browser
// without it does not load the program). f64x2.div and f64x2.sqrt are
// correctly rounded IEEE operations and nothing is fused, so the lanes give
// the reference's bits as every other kernel does. Other targets compile
// nothing here.
#include <cstddef>

#include "engine/gravity.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

namespace starsim::detail {
namespace wasm128 {

struct V {
  using D = v128_t;
  static constexpr int kLanes = 2;
  // All ones in each lane whose bit is set in `lanes`.
  static v128_t Mask(unsigned lanes) {
    alignas(16) static constexpr long long kMasks[4][2] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
    return wasm_v128_load(kMasks[lanes & 3u]);
  }
  static D Set1(double v) { return wasm_f64x2_splat(v); }
  // Lanes not named are 0 and their memory is never read: the last block of
  // a full table ends one slot past the star arrays.
  static D Load(const double* p, unsigned lanes) {
    switch (lanes & 3u) {
      case 3u:
        return wasm_v128_load(p);
      case 1u:
        return wasm_f64x2_make(p[0], 0.0);
      case 2u:
        return wasm_f64x2_make(0.0, p[1]);
      default:
        return wasm_f64x2_splat(0.0);
    }
  }
  static void Store(double* p, D v) { wasm_v128_store(p, v); }
  static D Add(D a, D b) { return wasm_f64x2_add(a, b); }
  static D Sub(D a, D b) { return wasm_f64x2_sub(a, b); }
  static D Mul(D a, D b) { return wasm_f64x2_mul(a, b); }
  static D Div(D a, D b) { return wasm_f64x2_div(a, b); }
  static D Sqrt(D a) { return wasm_f64x2_sqrt(a); }
  static unsigned LessBits(D a, D b) { return static_cast<unsigned>(wasm_i64x2_bitmask(wasm_f64x2_lt(a, b))); }
  static D MinWhere(D acc, D v, unsigned lanes) {
    // Not f64x2.min: it returns NaN for a NaN operand, while r < rmin is
    // false for a NaN distance, which must never lower the minimum.
    return wasm_v128_bitselect(v, acc, wasm_v128_and(wasm_f64x2_lt(v, acc), Mask(lanes)));
  }
  static D KeepOrNegativeZero(D v, unsigned lanes) {
    return wasm_v128_bitselect(v, wasm_f64x2_splat(-0.0), Mask(lanes));
  }
  static double ReduceMin(D v) {
    const double a = wasm_f64x2_extract_lane(v, 0);
    const double b = wasm_f64x2_extract_lane(v, 1);
    return b < a ? b : a;
  }
};

#include "engine/gravity_kernel.inc"

}  // namespace wasm128

const Kernels kWasm128{wasm128::ComputeRow, wasm128::SumAndComputeRow};

}  // namespace starsim::detail

#endif  // __wasm_simd128__
