#pragma once
// Smooth curves through chart points that never overshoot between neighbours.
#include <cstddef>
#include <span>
#include <vector>

namespace pursly {

struct CurvePoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const CurvePoint&) const = default;
};

// Monotone cubic Hermite interpolation (Fritsch-Carlson tangents) through `points`, which are
// ordered by x, sampled `steps` times per segment: (n - 1) * steps + 1 points for n >= 2,
// a copy of the input for fewer. Every input point occurs once in the result. A `steps`
// of 0 counts as 1.
std::vector<CurvePoint> monotone_subdivide(std::span<const CurvePoint> points, std::size_t steps);

}  // namespace pursly
