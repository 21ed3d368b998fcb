#pragma once
// What the tray item shows the tray host: its identity, texts, the two icon images and the menu.
// No D-Bus here; tray_service serves these values.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/tray_channel.hpp"

namespace pursly::tray {

inline constexpr const char* kItemId = "pursly";
inline constexpr const char* kItemTitle = "Pursly";
inline constexpr const char* kItemCategory = "ApplicationStatus";
inline constexpr const char* kItemStatus = "Active";
inline constexpr const char* kToolTipTitle = "Pursly - Personal Finance";

// The icon sizes, in the order given to the host.
inline constexpr int kIconSizes[] = {32, 48};

// A square image of `size` pixels: rows from the top, 4 bytes per pixel in the order alpha, red,
// green, blue, straight alpha. The same picture at every size: a rounded blue square with a
// white receipt.
std::vector<std::uint8_t> icon_pixels(int size);

struct MenuEntry {
  std::int32_t id;   // the dbusmenu item id; 0 is the root
  std::string_view label;  // empty for a separator
  bool separator;
  std::optional<TrayCommand> command;
};

// The seven entries, in menu order; they never change.
std::span<const MenuEntry> menu_entries();
const MenuEntry* find_menu_entry(std::int32_t id);
// The command a menu event sends: only "clicked" on an entry with a command.
std::optional<TrayCommand> menu_event_command(std::int32_t id, std::string_view event);

}  // namespace pursly::tray
