// The gravity sweep's internals, shared by the plain reference sweep and the
// vectorised one, and the choice of vector path for tests and benchmarks.
#pragma once

#include "engine/state.h"

namespace starsim {

// One star's whole turn, step by step: the reference for every faster path.
void ReferenceTurn(int i, RunContext& context);

// What a vector kernel found for star i's turn over partners 0..n.
struct TurnSums {
  double sumX = 0, sumY = 0;  // pull sums, added one by one in j order
  double minR = 0;            // smallest distance to a partner
};

// The vector paths of the shipping sweep. All give the reference's bits;
// Auto picks the widest one the processor has.
enum class SweepPath { Auto, Scalar, Avx2, Avx512 };
bool SweepPathSupported(SweepPath path);
void SetSweepPath(SweepPath path);  // for tests and benchmarks
SweepPath ActiveSweepPath();

namespace detail {
// Return false when the turn meets a collision or an escape: the caller then
// runs the reference turn, which handles it in order.
bool TurnAvx2(int i, int n, double escape, TurnSums& out);
bool TurnAvx512(int i, int n, double escape, TurnSums& out);
}  // namespace detail

}  // namespace starsim
