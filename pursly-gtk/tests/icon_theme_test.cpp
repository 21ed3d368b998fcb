// Recolouring, tinted copies, the themed set and the icon list, over temp folders (no display).
#include "theme/icon_theme.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_db.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;
using test::TempDir;
using test::write_file_bytes;

// The dark stroke appears twice, on the root and on the path, so a recolour that stopped at the
// first match would leave "#222222" behind. It is also the stroke a light set is drawn in, so a
// light copy of this icon must equal it byte for byte.
constexpr const char* kIcon =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="#222222"><path stroke="#222222" d="M4 4h16"/></svg>)";

TEST(RecolorSvg, ReplacesOnlyTheExactStrokeTexts) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The third row carries both known strokes in a single input, so one call has to replace the two
  // of them and not just whichever it finds first.
  const Case cases[] = {
      {R"(<path stroke="#222222"/>)", R"(<path stroke="#ff0000"/>)"},
      {R"(<path stroke="#f7f7f7"/>)", R"(<path stroke="#ff0000"/>)"},
      {R"(<a stroke="#222222"/><b stroke="#f7f7f7"/>)", R"(<a stroke="#ff0000"/><b stroke="#ff0000"/>)"},
      // Keywords, short forms, other case, single quotes and fills stay as they are.
      {R"(<path stroke="black"/>)", R"(<path stroke="black"/>)"},
      {R"(<path stroke="#222"/>)", R"(<path stroke="#222"/>)"},
      {R"(<path stroke="#F7F7F7"/>)", R"(<path stroke="#F7F7F7"/>)"},
      {R"(<path stroke='#222222'/>)", R"(<path stroke='#222222'/>)"},
      {R"(<path fill="#222222"/>)", R"(<path fill="#222222"/>)"},
  };
  for (const auto& c : cases) EXPECT_EQ(recolor_svg(c.in, "#ff0000"), c.want) << c.in;
}

TEST(IconNamesAndColours, OnlyWellFormedOnesPass) {
  // Digits and several hyphens are fine. The names have no extension because the callers append
  // ".svg" themselves, which is why "x.svg" is among the bad ones.
  for (const char* ok : {"tabler-home", "pursly-charts", "tabler-brand-google-one", "a1-2"})
    EXPECT_TRUE(is_valid_icon_name(ok)) << ok;
  for (const char* bad : {"", "../x", "tabler/home", "Tabler-Home", "tabler home", "a\"b", "x.svg"})
    EXPECT_FALSE(is_valid_icon_name(bad)) << bad;

  // The result is six hex digits without a hash, ready for use in a file name. Any number of
  // leading hashes is dropped, as "##ff0000" shows, but letter case is kept, so "#1DB954" gives
  // "1DB954" and not a lower-case form.
  EXPECT_EQ(normalize_hex_color("#e74c3c"), "e74c3c");
  EXPECT_EQ(normalize_hex_color("e74c3c"), "e74c3c");
  EXPECT_EQ(normalize_hex_color("##ff0000"), "ff0000");
  EXPECT_EQ(normalize_hex_color("#1DB954"), "1DB954");
  // The length must be exactly six once the hashes are gone: "#fff" has three digits and
  // "#ff00000" seven. "ff 000" has six characters but fails on the space.
  for (const char* bad : {"", "#", "#fff", "#ff00000", "red", "#gg0000", "#ff0000\"/><x", "ff 000"})
    EXPECT_FALSE(normalize_hex_color(bad)) << bad;
}

// SetUp creates the source folder but not the output folder. A successful tint therefore has to
// create its own folder, and a refused one can be recognised by the folder still being absent.
// Each test gets a new fixture object and so a new TempDir, which keeps cached copies from leaking
// between tests.
class TintedIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source());
    write_file_bytes(source() / "tabler-home.svg", kIcon);
  }
  fs::path source() const { return dir_ / "src"; }
  fs::path output() const { return dir_ / "out"; }
  TempDir dir_;
};

TEST_F(TintedIcon, LeadingHashesGoAndTheCopyIsDrawnInTheColour) {
  // The three spellings normalise to the same digits and so share one output file. The first pass
  // writes it and the later two find it there.
  for (const char* colour : {"##ff0000", "#ff0000", "ff0000"}) {
    EXPECT_EQ(tinted_icon_in(source(), output(), "tabler-home", colour), "tabler-home-ff0000") << colour;
  }
  const std::string svg = read_file_bytes(output() / "tabler-home-ff0000.svg");
  // Finding no old colour at all proves that both strokes of kIcon were replaced.
  EXPECT_EQ(svg.find("#222222"), std::string::npos);
  EXPECT_NE(svg.find(R"(stroke="#ff0000")"), std::string::npos);
}

TEST_F(TintedIcon, IsWrittenOnceAndAgainAfterDeletion) {
  ASSERT_EQ(tinted_icon_in(source(), output(), "tabler-home", "#00ff00"), "tabler-home-00ff00");
  const fs::path file = output() / "tabler-home-00ff00.svg";
  // The file on disk is the cache: a changed source does not rewrite it.
  write_file_bytes(source() / "tabler-home.svg", R"(<svg stroke="#222222">changed</svg>)");
  EXPECT_EQ(tinted_icon_in(source(), output(), "tabler-home", "#00ff00"), "tabler-home-00ff00");
  EXPECT_EQ(read_file_bytes(file).find("changed"), std::string::npos);

  // Removing the copy is what forces the source to be read again, so the text "changed" shows up
  // only from here on.
  fs::remove(file);
  EXPECT_EQ(tinted_icon_in(source(), output(), "tabler-home", "#00ff00"), "tabler-home-00ff00");
  EXPECT_NE(read_file_bytes(file).find("changed"), std::string::npos);
}

TEST_F(TintedIcon, FallsBackToTheThemedCopyThenToThePlainName) {
  // Made by hand because SetUp leaves this folder out and the themed copy has to be in place
  // before the call.
  fs::create_directories(output());
  write_file_bytes(output() / "pursly-only-themed.svg", kIcon);
  // The three calls walk down the fallbacks. The first icon exists only in the output folder, so
  // its tint is drawn from there. The second is in neither folder, so its own name comes back with
  // no colour suffix. The third is given no source folder and has no themed copy, so it ends the
  // same way.
  EXPECT_EQ(tinted_icon_in(source(), output(), "pursly-only-themed", "#123456"), "pursly-only-themed-123456");
  EXPECT_EQ(tinted_icon_in(source(), output(), "tabler-missing", "#123456"), "tabler-missing");
  EXPECT_EQ(tinted_icon_in(std::nullopt, output(), "tabler-home", "#123456"), "tabler-home");
}

TEST_F(TintedIcon, RefusesBadNamesAndColoursWithoutWritingAnything) {
  // A name or colour from the database never builds a path or SVG text unless well-formed.
  struct Case {
    const char* name;
    const char* colour;
  };
  const Case cases[] = {
      {"tabler-home", "#ff00"},       {"tabler-home", "red"},       {"tabler-home", "#ff0000\" onload=\"x"},
      {"tabler-home", ""},            {"../src/tabler-home", "#ff0000"}, {"tabler-home/..", "#ff0000"},
      {"Tabler-Home", "#ff0000"},     {"", "#ff0000"},
  };
  // A refusal hands back the name exactly as given, even when the name itself is the malformed
  // part, so a caller can't tell a refusal from a missing icon by the result.
  for (const auto& c : cases) EXPECT_EQ(tinted_icon_in(source(), output(), c.name, c.colour), c.name) << c.name << " " << c.colour;
  EXPECT_FALSE(fs::exists(output()));
}

// The source folder holds one icon with the dark stroke, one with the light stroke, a symbolic
// icon and a text file, which covers both recolouring directions and both kinds of skipped file.
// The stamp lies outside the two folders.
class ThemedSet : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source());
    write_file_bytes(source() / "pursly-charts.svg", kIcon);
    write_file_bytes(source() / "tabler-home.svg", R"(<svg stroke="#f7f7f7"/>)");
    write_file_bytes(source() / "tabler-x-symbolic.svg", kIcon);
    write_file_bytes(source() / "notes.txt", "not an icon");
  }
  fs::path source() const { return dir_ / "src"; }
  fs::path output() const { return dir_ / "out"; }
  fs::path stamp() const { return dir_ / "stamp"; }
  std::string out(const char* name) const { return read_file_bytes(output() / name); }
  TempDir dir_;
};

TEST_F(ThemedSet, DarkAndLightRewriteEveryNonSymbolicIcon) {
  // The last argument selects the dark theme, which draws strokes in "#f7f7f7"; false draws them
  // in "#222222". The return value says whether the set was written.
  EXPECT_TRUE(write_themed_set(source(), output(), stamp(), true));
  EXPECT_EQ(out("pursly-charts.svg"), recolor_svg(kIcon, "#f7f7f7"));
  EXPECT_EQ(out("tabler-home.svg"), R"(<svg stroke="#f7f7f7"/>)");
  EXPECT_FALSE(fs::exists(output() / "tabler-x-symbolic.svg"));
  EXPECT_FALSE(fs::exists(output() / "notes.txt"));

  EXPECT_TRUE(write_themed_set(source(), output(), stamp(), false));
  EXPECT_EQ(out("pursly-charts.svg"), kIcon);
  // This source icon is stored with the light stroke, so it passes through unchanged for dark and
  // is recoloured for light, the reverse of pursly-charts.
  EXPECT_EQ(out("tabler-home.svg"), R"(<svg stroke="#222222"/>)");
}

// Each call that returns true leaves the set current again, so the single change made before the
// next call is the sole reason for that rewrite. Reordering the steps would blur which cause is
// being tested.
TEST_F(ThemedSet, IsRewrittenOnlyWhenMissingOrStale) {
  ASSERT_TRUE(write_themed_set(source(), output(), stamp(), false));
  EXPECT_FALSE(write_themed_set(source(), output(), stamp(), false)) << "same set, same colour";

  fs::remove(output() / "tabler-home.svg");
  EXPECT_TRUE(write_themed_set(source(), output(), stamp(), false)) << "a copy went missing";
  EXPECT_TRUE(fs::exists(output() / "tabler-home.svg"));

  write_file_bytes(source() / "pursly-new.svg", kIcon);
  EXPECT_TRUE(write_themed_set(source(), output(), stamp(), false)) << "a new source icon";

  // Despite its id, this text is shorter than kIcon, so the file's size changes along with its
  // content.
  write_file_bytes(source() / "pursly-charts.svg", R"(<svg stroke="#222222" id="longer-than-before"/>)");
  EXPECT_TRUE(write_themed_set(source(), output(), stamp(), false)) << "a changed source icon";
  EXPECT_EQ(out("pursly-charts.svg"), R"(<svg stroke="#222222" id="longer-than-before"/>)");

  EXPECT_TRUE(write_themed_set(source(), output(), stamp(), true)) << "another colour";
  EXPECT_FALSE(write_themed_set(source(), output(), stamp(), true));
}

TEST_F(ThemedSet, AMatchingStampLeavesEveryCopyUntouched) {
  ASSERT_TRUE(write_themed_set(source(), output(), stamp(), true));
  const auto written = fs::last_write_time(output() / "pursly-charts.svg");
  const auto stamped = fs::last_write_time(stamp());
  // A copy edited since would be written over by a rewrite: it stays as it is.
  write_file_bytes(output() / "pursly-charts.svg", "edited");
  // Writing the edit moved the file's time, so the old time is put back to make the copy look as
  // it did after the first run.
  fs::last_write_time(output() / "pursly-charts.svg", written);
  EXPECT_FALSE(write_themed_set(source(), output(), stamp(), true));
  EXPECT_EQ(out("pursly-charts.svg"), "edited");
  // An unchanged stamp time shows that the skipped run did not rewrite the stamp either.
  EXPECT_EQ(fs::last_write_time(stamp()), stamped);
}

TEST_F(ThemedSet, OnlyAFirstLightStartLeavesTheSetForLater) {
  struct Case {
    bool stamp_there;
    bool dark;
    bool deferred;
  };
  const Case cases[] = {
      {false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
  for (const auto& c : cases) {
    // The stamp of the previous row must not carry over. Removing a file that isn't there is no
    // error, so the first row may run this too.
    fs::remove(stamp());
    if (c.stamp_there) write_file_bytes(stamp(), "0123456789abcdef");
    EXPECT_EQ(defer_themed_set(stamp(), c.dark), c.deferred) << c.stamp_there << " " << c.dark;
  }
}

TEST(ListTablerIcons, SortsTablerNamesAndSkipsTheRest) {
  TempDir dir;
  // The files are created out of order. Sorting has to work on names without the extension: '-'
  // sorts before '.', so "tabler-a-b.svg" would come ahead of "tabler-a.svg", while "tabler-a"
  // comes ahead of "tabler-a-b".
  for (const char* name : {"tabler-b.svg", "tabler-a.svg", "tabler-a-b.svg", "pursly-log.svg", "readme.txt",
                           "tabler-c-symbolic.svg", "tabler-d.svg.svg"})
    write_file_bytes(dir / name, kIcon);
  EXPECT_EQ(list_tabler_icons_in(dir.path()),
            (std::vector<std::string>{"tabler-a", "tabler-a-b", "tabler-b", "tabler-d"}));
  // A folder that doesn't exist gives an empty list instead of an exception.
  EXPECT_TRUE(list_tabler_icons_in(dir / "missing").empty());
}

}  // namespace
}  // namespace pursly
