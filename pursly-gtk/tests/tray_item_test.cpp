// The tray's command channel, its menu and its icon images, without a bus or a display.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/tray_channel.hpp"
#include "shell/tray_item.hpp"

namespace pursly {
namespace {

using Status = TrayReceiver::Status;

// Checks the tray's parts by direct calls: commands pass through a channel, menu ids and event
// names are turned into commands, and icon bytes are read as pixels. Polling the channel answers
// Received, Empty or Disconnected, and the channel tests rely on this to tell a quiet channel from
// a finished one. drain() stops at the first answer other than Received and drops it, so a test
// polls once more to learn which it was.
std::vector<TrayCommand> drain(const TrayReceiver& rx) {
  std::vector<TrayCommand> out;
  for (auto r = rx.try_recv(); r.status == Status::Received; r = rx.try_recv()) out.push_back(r.command);
  return out;
}

TEST(TrayChannel, KeepsOrderAndReportsEmptyThenDisconnected) {
  auto [tx, rx] = make_tray_channel();
  EXPECT_EQ(rx.try_recv().status, Status::Empty);
  for (auto c : {TrayCommand::Quit, TrayCommand::Show, TrayCommand::LogIncome}) EXPECT_TRUE(tx.send(c));
  EXPECT_EQ(drain(rx), (std::vector<TrayCommand>{TrayCommand::Quit, TrayCommand::Show, TrayCommand::LogIncome}));
  EXPECT_EQ(rx.try_recv().status, Status::Empty);

  // What was sent before the sender went away is still delivered, then the channel is over.
  tx.send(TrayCommand::QuickAdd);
  { TraySender gone = std::move(tx); }
  EXPECT_EQ(drain(rx), std::vector<TrayCommand>{TrayCommand::QuickAdd});
  EXPECT_EQ(rx.try_recv().status, Status::Disconnected);
}

TEST(TrayChannel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_tray_channel();
  { TrayReceiver gone = std::move(rx); }
  EXPECT_FALSE(tx.send(TrayCommand::Show));
  EXPECT_FALSE(TraySender().send(TrayCommand::Show)) << "an empty sender has nowhere to send";
}

TEST(TrayChannel, NothingIsLostBetweenThreads) {
  auto [tx, rx] = make_tray_channel();
  constexpr int kCount = 20000;
  std::thread sender([&tx = tx] {
    for (int i = 0; i < kCount; ++i) tx.send(static_cast<TrayCommand>(i % 5));
    // Moving the sender into a local destroys it when the thread function returns. Without that
    // the reading loop below would never see Disconnected and would not end.
    TraySender done = std::move(tx);
  });
  std::vector<TrayCommand> got;
  // Empty only means that the sender is behind, so the loop polls again at once and leaves only on
  // Disconnected.
  for (;;) {
    const auto r = rx.try_recv();
    if (r.status == Status::Disconnected) break;
    if (r.status == Status::Received) got.push_back(r.command);
  }
  sender.join();
  // The size has to be right first, since the loop below indexes got up to kCount.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  // The values cycle from 0 to 4, so position 7 must hold 7 % 5 = 2. A lost command would shift
  // the rest of the pattern.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[i], static_cast<TrayCommand>(i % 5)) << i;
}

TEST(TrayMenu, SevenEntriesInOrderAndOnlyClicksSendCommands) {
  const auto entries = tray::menu_entries();
  ASSERT_EQ(entries.size(), 7u);
  const char* labels[] = {"Show Pursly", "", "Quick Add", "Log Expense", "Log Income", "", "Quit"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].label, labels[i]);
    // The separators are the two entries with an empty label, at positions 1 and 5.
    EXPECT_EQ(entries[i].separator, std::string_view(labels[i]).empty());
    EXPECT_NE(entries[i].id, 0) << "0 is the root";
  }
  struct Case {
    std::int32_t id;
    const char* event;
    std::optional<TrayCommand> want;
  };
  // Ids are taken from the entries themselves. An event other than a click, a separator, the root
  // and an unknown id must each give no command.
  const Case cases[] = {
      {entries[0].id, "clicked", TrayCommand::Show},       {entries[2].id, "clicked", TrayCommand::QuickAdd},
      {entries[3].id, "clicked", TrayCommand::LogExpense}, {entries[4].id, "clicked", TrayCommand::LogIncome},
      {entries[6].id, "clicked", TrayCommand::Quit},       {entries[6].id, "hovered", std::nullopt},
      {entries[1].id, "clicked", std::nullopt},            {0, "clicked", std::nullopt},
      {99, "clicked", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tray::menu_event_command(c.id, c.event), c.want) << c.id << " " << c.event;
}

struct Argb {
  int a, r, g, b;
};
// Pixels lie row by row, four bytes each in the order alpha, red, green, blue. At size 32 the
// pixel x = 1, y = 8 starts at byte (8 * 32 + 1) * 4 = 1028.
Argb pixel(const std::vector<std::uint8_t>& img, int size, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * size + x) * 4;
  return {img[at], img[at + 1], img[at + 2], img[at + 3]};
}

TEST(TrayIcon, BothSizesShowTheRoundedSquareWithTheReceipt) {
  for (int size : tray::kIconSizes) {
    SCOPED_TRACE(size);
    const auto img = tray::icon_pixels(size);
    ASSERT_EQ(img.size(), static_cast<std::size_t>(size * size * 4));
    EXPECT_EQ(pixel(img, size, 0, 0).a, 0) << "rounded, transparent corner";
    EXPECT_EQ(pixel(img, size, size - 1, size - 1).a, 0);
    // The left edge, clear of the receipt, runs from light blue at the top to dark blue below.
    const Argb top = pixel(img, size, 1, size / 4);
    // At size 32 the two samples are in column 1 at y = 8 and y = 24.
    const Argb bottom = pixel(img, size, 1, size - size / 4);
    EXPECT_EQ(top.a, 255);
    EXPECT_GT(top.b, bottom.b);
    EXPECT_GT(top.r, bottom.r);
    // The tolerance works both ways, so a red value from 92 to 116 passes.
    EXPECT_NEAR(pixel(img, size, size / 2, 1).r, 104, 12);
    EXPECT_NEAR(pixel(img, size, size / 2, size - 2).b, 123, 12);
    // White paper in the middle, crossed by a blue line.
    const Argb paper = pixel(img, size, size / 3 + 1, size * 43 / 100);
    EXPECT_EQ(paper.a, 255);
    // If the smallest of the three channels is at least 250, all of them are close to white.
    EXPECT_GE(std::min({paper.r, paper.g, paper.b}), 250);
    const Argb line = pixel(img, size, size / 2, size / 2);
    EXPECT_LT(line.r, 150);
    EXPECT_GT(line.b, line.r);
  }
}

}  // namespace
}  // namespace pursly
