#pragma once
// The application's stylesheet, compiled in: a base sheet at application priority and two
// supplements (dark appearance, more contrast) that follow the style manager.
#include <gtkmm.h>

#include <string>
#include <string_view>
#include <vector>

namespace pursly {

inline constexpr unsigned kStylesheetPriority = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION;  // 600

std::string_view stylesheet_css();
std::string_view stylesheet_dark_css();
std::string_view stylesheet_high_contrast_css();

// Loads the sheets for every window of `display` and keeps the supplements in step with the
// dark and high-contrast flags. Once per process; later calls do nothing.
void install_stylesheet(GdkDisplay* display);

// The parsing errors GTK reports for a CSS text ("line: message"), for checking the sheets.
std::vector<std::string> css_parsing_errors(std::string_view css);

}  // namespace pursly
