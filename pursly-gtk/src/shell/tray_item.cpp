/*
 * Draws the tray icon by calculation and holds the fixed menu. icon_pixels samples colour_at,
 * which describes the picture in unit coordinates, so one description serves each size. The menu
 * is a constant table; menu_event_command looks an id up there and returns the command for the
 * caller to send. Nothing here keeps state between calls.
 */
#include "shell/tray_item.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace pursly::tray {

namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kTop{104, 163, 233};
constexpr Rgb kBottom{18, 65, 123};
constexpr Rgb kWhite{255, 255, 255};

// Runs from the top colour at 0 to the bottom colour at 1; 0.5 gives a red of 104 + (18 - 104) *
// 0.5 = 61.
Rgb gradient(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {kTop.r + (kBottom.r - kTop.r) * t, kTop.g + (kBottom.g - kTop.g) * t, kTop.b + (kBottom.b - kTop.b) * t};
}

// The picture in unit coordinates (0..1 both ways, y down): nothing outside the rounded square.
std::optional<Rgb> colour_at(double x, double y) {
  constexpr double radius = 0.2;
  // The nearest point of the inner square 0.2..0.8; a sample further from it than the radius lies
  // outside a rounded corner. (0.05, 0.05) is about 0.21 away from (0.2, 0.2) and so stays
  // transparent.
  const double cx = std::clamp(x, radius, 1.0 - radius);
  const double cy = std::clamp(y, radius, 1.0 - radius);
  if (x < 0 || y < 0 || x > 1 || y > 1) return std::nullopt;
  if (std::hypot(x - cx, y - cy) > radius) return std::nullopt;

  // The receipt: an upright strip whose top and bottom edges zig-zag.
  constexpr double left = 0.29, right = 0.71, top = 0.17, bottom = 0.83;
  constexpr double teeth = 4, depth = 0.05;
  if (x >= left && x <= right) {
    // Four teeth across the strip: x = 0.3425 gives phase 0.5 and tri 1, so the paper starts at
    // 0.22 there instead of 0.17.
    const double phase = (x - left) / (right - left) * teeth;
    const double tri = 1.0 - std::abs(2.0 * (phase - std::floor(phase)) - 1.0);  // 0 at tips, 1 between
    const double edge_top = top + depth * tri;
    const double edge_bottom = bottom - depth * tri;
    if (y >= edge_top && y <= edge_bottom) {
      // Three short lines in the background blue.
      constexpr double lines[] = {0.37, 0.50, 0.63};
      constexpr double half_thickness = 0.035;
      if (x >= left + 0.08 && x <= right - 0.08)
        for (double ly : lines)
          if (std::abs(y - ly) <= half_thickness) return gradient(ly);
      return kWhite;
    }
  }
  return gradient(y);
}

constexpr std::array<MenuEntry, 7> kMenu{{
    {1, "Show Pursly", false, TrayCommand::Show},
    {2, "", true, std::nullopt},
    {3, "Quick Add", false, TrayCommand::QuickAdd},
    {4, "Log Expense", false, TrayCommand::LogExpense},
    {5, "Log Income", false, TrayCommand::LogIncome},
    {6, "", true, std::nullopt},
    {7, "Quit", false, TrayCommand::Quit},
}};

}  // namespace

std::vector<std::uint8_t> icon_pixels(int size) {
  if (size <= 0) return {};
  // Zero-filled, so a pixel that no sample hits stays fully transparent.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  constexpr int samples = 4;  // per axis: smooth edges without a drawing library
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double alpha = 0, r = 0, g = 0, b = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double x = (px + (sx + 0.5) / samples) / size;
          const double y = (py + (sy + 0.5) / samples) / size;
          if (const auto c = colour_at(x, y)) {
            alpha += 1;
            r += c->r;
            g += c->g;
            b += c->b;
          }
        }
      }
      const std::size_t at = (static_cast<std::size_t>(py) * static_cast<std::size_t>(size) + px) * 4;
      const double n = samples * samples;
      // The share of the 16 samples that hit the picture: 8 of them give 127.5, rounded to 128.
      out[at] = static_cast<std::uint8_t>(std::lround(alpha / n * 255));
      if (alpha > 0) {  // straight alpha: the colour of the covered part alone
        out[at + 1] = static_cast<std::uint8_t>(std::lround(r / alpha));
        out[at + 2] = static_cast<std::uint8_t>(std::lround(g / alpha));
        out[at + 3] = static_cast<std::uint8_t>(std::lround(b / alpha));
      }
    }
  }
  return out;
}

std::span<const MenuEntry> menu_entries() { return kMenu; }

const MenuEntry* find_menu_entry(std::int32_t id) {
  for (const auto& entry : kMenu)
    if (entry.id == id) return &entry;
  return nullptr;
}

std::optional<TrayCommand> menu_event_command(std::int32_t id, std::string_view event) {
  if (event != "clicked") return std::nullopt;
  const MenuEntry* entry = find_menu_entry(id);
  // A separator has no command, so an event on one yields nothing, just as an unknown id does.
  return entry ? entry->command : std::nullopt;
}

}  // namespace pursly::tray
