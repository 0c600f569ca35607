// The AArch64 vector kernel of the gravity sweep: Advanced SIMD (NEON), two
// double lanes. Every AArch64 processor has it, so no run-time check is
// needed. vdivq_f64 and vsqrtq_f64 are correctly rounded IEEE operations, so
// the lanes give the reference's bits exactly as the x86-64 kernels do, as
// long as nothing is fused into a multiply-add: the build passes
// -ffp-contract=off, and the cross test checks the objects for fmadd.
// Other processors compile nothing here.
#include <cstddef>

#include "engine/gravity.h"

#if defined(__aarch64__)

#include <arm_neon.h>

namespace starsim::detail {
namespace neon {

struct V {
  using D = float64x2_t;
  static constexpr int kLanes = 2;
  // All ones in each lane whose bit is set in `lanes`.
  static uint64x2_t Mask(unsigned lanes) {
    return vtstq_u64(vdupq_n_u64(lanes), vcombine_u64(vcreate_u64(1), vcreate_u64(2)));
  }
  static D Set1(double v) { return vdupq_n_f64(v); }
  // Lanes not named are 0 and their memory is never read: the last block of
  // a full table ends one slot past the star arrays.
  static D Load(const double* p, unsigned lanes) {
    if (lanes == 3u) return vld1q_f64(p);
    D v = vdupq_n_f64(0.0);
    if ((lanes & 1u) != 0) v = vld1q_lane_f64(p, v, 0);
    if ((lanes & 2u) != 0) v = vld1q_lane_f64(p + 1, v, 1);
    return v;
  }
  static void Store(double* p, D v) { vst1q_f64(p, v); }
  static D Add(D a, D b) { return vaddq_f64(a, b); }
  static D Sub(D a, D b) { return vsubq_f64(a, b); }
  static D Mul(D a, D b) { return vmulq_f64(a, b); }
  static D Div(D a, D b) { return vdivq_f64(a, b); }
  static D Sqrt(D a) { return vsqrtq_f64(a); }
  static unsigned LessBits(D a, D b) {
    const uint64x2_t less = vcltq_f64(a, b);
    return static_cast<unsigned>((vgetq_lane_u64(less, 0) & 1u) | (vgetq_lane_u64(less, 1) & 2u));
  }
  static D MinWhere(D acc, D v, unsigned lanes) {
    // Not vminq_f64: it returns NaN for a NaN operand, while r < rmin is
    // false for a NaN distance, which must never lower the minimum.
    return vbslq_f64(vandq_u64(vcltq_f64(v, acc), Mask(lanes)), v, acc);
  }
  static D KeepOrNegativeZero(D v, unsigned lanes) { return vbslq_f64(Mask(lanes), v, vdupq_n_f64(-0.0)); }
  static double ReduceMin(D v) {
    const double a = vgetq_lane_f64(v, 0);
    const double b = vgetq_lane_f64(v, 1);
    return b < a ? b : a;
  }
};

#include "engine/gravity_kernel.inc"

}  // namespace neon

const Kernels kNeon{neon::ComputeRow, neon::SumAndComputeRow};

}  // namespace starsim::detail

#endif  // __aarch64__
