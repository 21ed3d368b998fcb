/*
 * Checks that a curve drawn through a list of points passes through each of them without
 * overshooting between neighbours. Each segment is sampled at a given number of steps, so n points
 * and s steps give (n - 1) * s + 1 samples, and input point i sits at index i * s. Expected values
 * are worked out by hand from cubic Hermite blending with limited tangents. Short lists, repeated
 * x values and zero steps are covered as edge cases.
 */
#include "analysis/curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pursly {
namespace {

// The size check stops this helper before a shorter result could be indexed out of range.
void expect_points(const std::vector<CurvePoint>& got, const std::vector<CurvePoint>& want,
                   double tol = 1e-9) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tol) << "x of point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tol) << "y of point " << i;
  }
}

TEST(MonotoneSubdivide, ShortInputsAreCopied) {
  EXPECT_TRUE(monotone_subdivide({}, 16).empty());
  const std::vector<CurvePoint> one{{3, 4}};
  EXPECT_EQ(monotone_subdivide(one, 16), one);
}

TEST(MonotoneSubdivide, TwoPointsGiveAnEvenStraightSegment) {
  // The slope is (42 - 10) / 16 = 2, so sample i must be (i, 10 + 2i).
  const std::vector<CurvePoint> pts{{0, 10}, {16, 42}};
  const auto out = monotone_subdivide(pts, 16);
  ASSERT_EQ(out.size(), 17u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_DOUBLE_EQ(out[i].x, static_cast<double>(i));
    EXPECT_DOUBLE_EQ(out[i].y, 10.0 + 2.0 * static_cast<double>(i));
  }
}

TEST(MonotoneSubdivide, WorkedExamples) {
  struct Case {
    const char* name;
    std::vector<CurvePoint> in;
    std::vector<CurvePoint> want;
  };
  // In the peak case the tangents are 1 at the start and 0 at the top, so halfway y = 0.5 * 1 +
  // 0.125 * 1 = 0.625.
  const Case cases[] = {
      {"peak keeps its height", {{0, 0}, {1, 1}, {2, 0}},
       {{0, 0}, {0.5, 0.625}, {1, 1}, {1.5, 0.625}, {2, 0}}},
      {"level stretch stays level", {{0, 0}, {1, 1}, {2, 1}, {3, 5}},
       {{0, 0}, {0.5, 0.625}, {1, 1}, {1.5, 1}, {2, 1}, {2.5, 2.5}, {3, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_points(monotone_subdivide(c.in, 2), c.want);
  }
}

TEST(MonotoneSubdivide, SteepRiseIsLimitedAndDoesNotOvershoot) {
  const std::vector<CurvePoint> pts{{0, 0}, {1, 0.1}, {2, 10}};
  const auto out = monotone_subdivide(pts, 64);
  ASSERT_EQ(out.size(), 129u);
  // First segment: tangents scaled to about 0.0059988 and 0.29994.
  // At t = 0.5: h00 = h01 = 0.5, h10 = 0.125, h11 = -0.125.
  const double m0 = 3.0 / std::sqrt(2501.0) * 0.1;
  // The secants are 0.1 and 9.9, so the raw middle tangent is their mean, 5, or 50 times the first
  // secant. With ratios 1 and 50, both tangents shrink by 3 / sqrt(1 + 2500).
  const double m1 = 3.0 / std::sqrt(2501.0) * 50.0 * 0.1;
  EXPECT_NEAR(m0, 0.0059988, 1e-6);
  EXPECT_NEAR(m1, 0.29994, 1e-5);
  EXPECT_NEAR(out[32].y, 0.05 + 0.125 * m0 - 0.125 * m1, 1e-12);
  for (std::size_t i = 0; i <= 64; ++i) {
    EXPECT_GE(out[i].y, 0.0) << i;
    EXPECT_LE(out[i].y, 0.1) << i;
  }
  for (std::size_t i = 64; i < out.size(); ++i) {
    EXPECT_GE(out[i].y, 0.1) << i;
    EXPECT_LE(out[i].y, 10.0) << i;
  }
}

TEST(MonotoneSubdivide, SampleCountsAndInputPointsKept) {
  std::vector<CurvePoint> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back({i * 10.0, (i % 3) * 50.0 - i});
  const auto out = monotone_subdivide(twelve, 16);
  // Eleven segments of 16 steps plus the last point.
  ASSERT_EQ(out.size(), 177u);
  for (std::size_t i = 0; i < twelve.size(); ++i) EXPECT_EQ(out[i * 16], twelve[i]) << i;

  const std::vector<CurvePoint> four{{0, 1}, {1, 3}, {2, 2}, {3, 8}};
  EXPECT_EQ(monotone_subdivide(four, 12).size(), 37u);
}

TEST(MonotoneSubdivide, RepeatedXGivesAFlatTangentVerticalStep) {
  const std::vector<CurvePoint> pts{{0, 0}, {1, 2}, {1, 6}, {2, 7}};
  const auto out = monotone_subdivide(pts, 4);
  ASSERT_EQ(out.size(), 13u);
  // Segment 1 runs from (1, 2) to (1, 6): every sample keeps x = 1 and y rises smoothly.
  double prev = 2.0;
  for (std::size_t i = 4; i <= 8; ++i) {
    EXPECT_DOUBLE_EQ(out[i].x, 1.0);
    EXPECT_GE(out[i].y, prev);
    prev = out[i].y;
  }
  // Both tangents of that segment are 0, so the basis alone moves y: h01(0.5) = 0.5.
  EXPECT_DOUBLE_EQ(out[6].y, 4.0);
}

TEST(MonotoneSubdivide, ZeroStepsCountsAsOne) {
  const std::vector<CurvePoint> pts{{0, 0}, {1, 1}, {2, 0}};
  expect_points(monotone_subdivide(pts, 0), pts);
}

}  // namespace
}  // namespace pursly
