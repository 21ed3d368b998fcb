/*
 * Turns a few points into a denser curve in three passes: slopes per segment, one tangent per
 * point, then cubic samples from both. Tangents are first averaged from neighbouring slopes and
 * then shrunk in place, so the limiting pass must finish before any sampling. Fewer than two
 * points come back unchanged, and two give a straight line.
 */
#include "analysis/curve.hpp"

#include <cmath>

namespace pursly {

namespace {

constexpr double kTiny = 1e-12;

// +1 for positive values and +0, -1 for negative values and -0; NaN gives 0 so that it
// never matches another sign.
int slope_sign(double v) {
  if (std::isnan(v)) return 0;
  return std::signbit(v) ? -1 : 1;
}

}  // namespace

std::vector<CurvePoint> monotone_subdivide(std::span<const CurvePoint> points, std::size_t steps) {
  if (steps == 0) steps = 1;
  const std::size_t n = points.size();
  if (n < 2) return {points.begin(), points.end()};

  const double step_count = static_cast<double>(steps);
  std::vector<CurvePoint> out;
  out.reserve((n - 1) * steps + 1);

  if (n == 2) {
    const CurvePoint p0 = points[0];
    const CurvePoint p1 = points[1];
    for (std::size_t i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / step_count;
      out.push_back({p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y)});
    }
    return out;
  }

  std::vector<double> dx(n - 1), slope(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    dx[k] = points[k + 1].x - points[k].x;
    const double dy = points[k + 1].y - points[k].y;
    // Points with nearly equal x count as a flat segment, which avoids dividing by zero.
    slope[k] = std::abs(dx[k]) < kTiny ? 0.0 : dy / dx[k];
  }

  std::vector<double> m(n);
  m[0] = slope[0];
  m[n - 1] = slope[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const double before = slope[k - 1];
    const double after = slope[k];
    const int sb = slope_sign(before);
    const int sa = slope_sign(after);
    // A peak, valley or flat neighbour gets a level tangent: slopes 2 and -1 give 0, while 2 and 4
    // give 3.
    if (std::abs(before) < kTiny || std::abs(after) < kTiny || sb == 0 || sa == 0 || sb != sa) {
      m[k] = 0.0;
    } else {
      m[k] = (before + after) / 2.0;
    }
  }

  // Limit the tangents so each segment stays within its end values.
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (std::abs(slope[k]) < kTiny) {
      m[k] = 0.0;
      m[k + 1] = 0.0;
      continue;
    }
    const double a = m[k] / slope[k];
    const double b = m[k + 1] / slope[k];
    const double sum = a * a + b * b;
    // Slopes 7, 1, 5 give the middle segment a = 4, b = 3, sum 25, tau 0.6, so its tangents drop
    // to 2.4 and 1.8.
    if (sum > 9.0) {
      const double tau = 3.0 / std::sqrt(sum);
      m[k] = tau * a * slope[k];
      m[k + 1] = tau * b * slope[k];
    }
  }

  for (std::size_t k = 0; k + 1 < n; ++k) {
    const CurvePoint p0 = points[k];
    const CurvePoint p1 = points[k + 1];
    // The next segment's t = 0 supplies the shared point, so only the last segment samples t = 1.
    const std::size_t last = (k + 2 == n) ? steps : steps - 1;
    for (std::size_t i = 0; i <= last; ++i) {
      const double t = static_cast<double>(i) / step_count;
      const double t2 = t * t;
      const double t3 = t2 * t;
      const double h00 = 2 * t3 - 3 * t2 + 1;
      const double h10 = t3 - 2 * t2 + t;
      const double h01 = -2 * t3 + 3 * t2;
      const double h11 = t3 - t2;
      out.push_back({p0.x + t * dx[k],
                     h00 * p0.y + h10 * dx[k] * m[k] + h01 * p1.y + h11 * dx[k] * m[k + 1]});
    }
  }
  return out;
}

}  // namespace pursly
