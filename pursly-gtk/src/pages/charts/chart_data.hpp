#pragma once
// Records the charts draw from, filled by the charts page from the store.
#include <cstdint>
#include <string>

namespace pursly {

// One category of the donut: its month total and colour.
struct DonutSegment {
  std::string name;
  std::int64_t category_id = 0;
  double amount = 0.0;
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

// One month of the bar chart.
struct BarMonth {
  std::string label;  // "Jan" .. "Dec"
  double income = 0.0;
  double expense = 0.0;
};

// One point of the daily line: day of month and the running net up to that day.
struct NetTrendPoint {
  double day = 0.0;
  double value = 0.0;
};

// One month of the twelve-month trend.
struct NetTrendMonth {
  std::string label;  // such as "Mar 25"
  double net = 0.0;
};

// Last pointer position over a chart in area pixels; (-1, -1) while the pointer is outside.
struct ChartPointer {
  double x = -1.0;
  double y = -1.0;
  // Motion stores the position, leave stores (-1, -1); the draw then decides what is hovered.
  void move(double px, double py) { x = px, y = py; }
  void leave() { x = -1.0, y = -1.0; }
  bool outside() const { return x < 0.0 || y < 0.0; }
};

}  // namespace pursly
