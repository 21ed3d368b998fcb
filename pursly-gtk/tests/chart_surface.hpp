#pragma once
// An ARGB32 image surface for drawing charts in tests, with unpremultiplied pixel reads.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "pages/charts/chart_style.hpp"

// fontconfig keeps its pattern caches until the process ends; they are not ours to free.
extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace pursly::test {

struct Pixel {
  double r = 0, g = 0, b = 0, a = 0;  // unpremultiplied, 0..1
};

class ChartSurface {
 public:
  ChartSurface(int w, int h)
      : w_(w), h_(h), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)),
        cr_(cairo_create(surface_)) {}
  ~ChartSurface() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  ChartSurface(const ChartSurface&) = delete;
  ChartSurface& operator=(const ChartSurface&) = delete;

  cairo_t* cr() { return cr_; }
  int width() const { return w_; }
  int height() const { return h_; }
  bool ok() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }

  Pixel at(int x, int y) {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const auto v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    Pixel p;
    p.a = ((v >> 24) & 0xff) / 255.0;
    if (p.a > 0) {
      p.r = ((v >> 16) & 0xff) / 255.0 / p.a;
      p.g = ((v >> 8) & 0xff) / 255.0 / p.a;
      p.b = (v & 0xff) / 255.0 / p.a;
    }
    return p;
  }

  // Any pixel in the rectangle that is at least `min_alpha` opaque and within `tol` of c.
  bool has_colour(int x0, int y0, int x1, int y1, const Rgb& c, double tol = 0.03,
                  double min_alpha = 0.9) {
    for (int y = std::max(y0, 0); y < std::min(y1, h_); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w_); ++x) {
        const Pixel p = at(x, y);
        if (p.a >= min_alpha && std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol &&
            std::abs(p.b - c.b) <= tol)
          return true;
      }
    return false;
  }

  // Number of pixels drawn at all in the rectangle.
  int painted(int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h_); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, w_); ++x)
        if (at(x, y).a > 0) ++count;
    return count;
  }

  void save_png(const std::string& path) { cairo_surface_write_to_png(surface_, path.c_str()); }

 private:
  int w_, h_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

inline testing::AssertionResult pixel_is(const Pixel& p, const Rgb& c, double alpha, double tol = 0.02) {
  if (std::abs(p.a - alpha) <= tol && std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol &&
      std::abs(p.b - c.b) <= tol)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "pixel (" << p.r << ", " << p.g << ", " << p.b << ", alpha " << p.a
                                     << ") is not (" << c.r << ", " << c.g << ", " << c.b << ", alpha "
                                     << alpha << ")";
}

// `top` painted over an already drawn pixel (cairo's OVER on unpremultiplied values).
inline Pixel over(const Rgba& top, const Pixel& under) {
  Pixel p;
  p.a = top.a + under.a * (1 - top.a);
  if (p.a > 0) {
    p.r = (top.r * top.a + under.r * under.a * (1 - top.a)) / p.a;
    p.g = (top.g * top.a + under.g * under.a * (1 - top.a)) / p.a;
    p.b = (top.b * top.a + under.b * under.a * (1 - top.a)) / p.a;
  }
  return p;
}

inline testing::AssertionResult pixel_matches(const Pixel& p, const Pixel& want, double tol = 0.02) {
  return pixel_is(p, Rgb{want.r, want.g, want.b}, want.a, tol);
}

}  // namespace pursly::test
