// The desktop entry and the AppStream metadata pass their validators, and the icon set is built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_db.hpp"

namespace {

namespace fs = std::filesystem;

// Runs outside tools through the shell and judges them by exit status alone, with 0 as success,
// since their output is thrown away. The paths come from build-time macros and are put in single
// quotes so that spaces survive. The tests cover the source metadata, the built icon folder and a
// trial installation.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(DesktopIntegration, DesktopEntryValidates) {
  // Checked first and fatally, so a missing tool is reported as such and not as an invalid file.
  ASSERT_EQ(run("command -v desktop-file-validate"), 0) << "desktop-file-utils is missing";
  EXPECT_EQ(run(std::string("desktop-file-validate '") + PURSLY_DESKTOP_FILE + "'"), 0);
}

TEST(DesktopIntegration, MetainfoValidates) {
  ASSERT_EQ(run("command -v appstreamcli"), 0) << "appstream is missing";
  // --no-net keeps the validator from checking web links, so the result does not depend on a
  // connection.
  EXPECT_EQ(run(std::string("appstreamcli validate --no-net '") + PURSLY_METAINFO_FILE + "'"), 0);
}

TEST(IconSet, HoldsOurIconsAndTheTablerIconsTheAppNames) {
  const fs::path actions = fs::path(PURSLY_SHARE_DIR) / "icons/hicolor/scalable/actions";
  for (const char* name : {"pursly-log", "pursly-settings", "pursly-delete", "pursly-calendar", "tabler-burger",
                           "tabler-brand-netflix", "tabler-device-gamepad", "tabler-arrow-back-up", "tabler-wallet"})
    EXPECT_TRUE(fs::exists(actions / (std::string(name) + ".svg"))) << name;
  std::size_t tabler = 0;
  for (const auto& e : fs::directory_iterator(actions))
    if (e.path().filename().string().starts_with("tabler-")) ++tabler;
  // A finance-sized share of the set, not all of it.
  EXPECT_GT(tabler, 300u);
  // Both bounds are exclusive: 301 to 999 icons pass.
  EXPECT_LT(tabler, 1000u);
  EXPECT_TRUE(fs::exists(fs::path(PURSLY_SHARE_DIR) / "icons/hicolor/scalable/apps/com.pursly.app.svg"));
}

TEST(DesktopIntegration, InstallPutsProgramIconsAndMetadataInPlace) {
  pursly::test::TempDir prefix;
  // Installs into a temporary folder, not into the system. The step is fatal because every check
  // below needs its result.
  ASSERT_EQ(run(std::string("'") + PURSLY_CMAKE_COMMAND + "' --install '" + PURSLY_BUILD_ROOT + "' --prefix '" +
                prefix.path().string() + "'"),
            0);
  const fs::path share = prefix / "share";
  EXPECT_TRUE(fs::exists(prefix / "bin/pursly"));
  EXPECT_TRUE(fs::exists(share / "icons/hicolor/scalable/apps/com.pursly.app.svg"));
  EXPECT_TRUE(fs::exists(share / "icons/hicolor/scalable/actions/pursly-log.svg"));
  EXPECT_TRUE(fs::exists(share / "icons/hicolor/scalable/actions/tabler-burger.svg"));
  // These validate the installed copies, so a file that is misplaced or damaged during
  // installation fails here.
  EXPECT_EQ(run("desktop-file-validate '" + (share / "applications/com.pursly.app.desktop").string() + "'"), 0);
  EXPECT_EQ(run("appstreamcli validate --no-net '" + (share / "metainfo/com.pursly.app.metainfo.xml").string() + "'"), 0);
}

}  // namespace
