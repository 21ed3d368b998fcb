#pragma once
// When a page reads what it shows: as it is built, or first when the window shows it, so a page
// the user has not opened costs nothing at start-up.

namespace pursly {

enum class PageLoad { Now, OnShow };

}  // namespace pursly
