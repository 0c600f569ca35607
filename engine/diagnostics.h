// Conserved quantities of the live stars, for time series of a run: total
// mass, momentum, angular momentum and energy, with the gravitational
// constant 1 and StarMass as the mass, in the star table's units (pixels,
// pixels per unit of time). Read-only: computing them never changes the state.
#pragma once

namespace starsim {

struct Diagnostics {
  int live = 0;          // live stars: slots 0 up to StarCount (its integer part) with a mass above 0
  double mass = 0;       // sum of m
  double px = 0;         // sum of m * vx
  double py = 0;         // sum of m * vy
  double Lz = 0;         // sum of m * (x * vy - y * vx), about the star table's origin
  double kinetic = 0;    // sum of (0.5 * m) * (vx * vx + vy * vy)
  double potential = 0;  // 0 - (sum over pairs i < j of m_i * m_j / r_ij)
  double energy = 0;     // kinetic + potential
};

// The diagnostics of the star table as it stands (between two passes).
//
// Every value is the same bit for bit on every run and every machine with
// IEEE doubles: each operation is one correctly rounded IEEE operation (no
// contraction, no reassociation), in this fixed order:
// - the live stars are taken in slot order, k = 0, 1, ...; the single sums
//   (mass, px, py, Lz, kinetic) add their terms in that order, starting
//   from 0;
// - the pair sum: with the live stars numbered 0..n-1 in slot order,
//   s_i = sum over j = i+1, ..., n-1 (in increasing j, starting from 0) of
//   m_j / sqrt(dx * dx + dy * dy), dx = x_i - x_j, dy = y_i - y_j; then
//   potential = 0 - (sum over i = 0, ..., n-1 of m_i * s_i), in increasing i
//   (0 - rather than a minus sign, so that no pair gives 0, not -0).
// The s_i are independent of each other, so their loop runs in vector
// lanes without changing any sum's order.
Diagnostics ComputeDiagnostics();

}  // namespace starsim
