// Receipt OCR: amount scanning of recognised text, the real tesseract on a rendered receipt, and the
// failure paths with a fake program first on PATH.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "services/ocr.hpp"
#include "support/temp_db.hpp"

// fontconfig keeps its one-time caches until exit; they are not leaks of this code.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace pursly::ocr {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// "Subtotal" counts as a total line too, which puts 12.00 ahead of the larger 20.00. The amount
// 12.00 occurs twice and is kept once, with the line that came first.
TEST(OcrText, TotalLinesFirstThenLargestAndDuplicatesDropped) {
  auto r = amounts_from_text("Coffee 3.50\nSubtotal 12.00\nTOTAL 12.00\nCash 20.00\n");
  ASSERT_TRUE(r);
  const std::vector<OcrAmount> want = {{12.0, "Subtotal 12.00"}, {20.0, "Cash 20.00"}, {3.5, "Coffee 3.50"}};
  EXPECT_EQ(*r, want);
}

// Lines come back trimmed, and bytes that are not valid UTF-8 are replaced one by one: \xff
// becomes one replacement character, the three bytes of the encoded surrogate become three.
TEST(OcrText, LineScanning) {
  struct Case {
    const char* text;
    std::vector<OcrAmount> want;  // empty: no result at all
  };
  // An amount needs exactly two decimals after a point or comma, so 1.5 and 12.345 are passed
  // over. A further dot may follow: "2024.01.15" yields 2024.01. "1,234.56" yields nothing, a
  // minus sign is dropped (-7.25 gives 7.25), and zero amounts do not count.
  const Case cases[] = {
      {"Total: 45,90 EUR", {{45.9, "Total: 45,90 EUR"}}},
      {"Tax 1.5\nPrice 12.345", {}},
      {"Date 2024.01.15", {{2024.01, "Date 2024.01.15"}}},
      {"Items 12.50.30", {{12.5, "Items 12.50.30"}}},
      {"Card **** 1234 12.99", {{12.99, "Card **** 1234 12.99"}}},
      {"1,234.56", {}},
      {"Refund -7.25", {{7.25, "Refund -7.25"}}},
      {"0.00 and 00,00", {}},
      {"Two 1.10 and 2.20 here", {{2.2, "Two 1.10 and 2.20 here"}, {1.1, "Two 1.10 and 2.20 here"}}},
      {"  \t Milk 2.49  \r\n\r\n", {{2.49, "Milk 2.49"}}},
      {"Tip 1.00\nTOTAL DUE 9.99\nSubTotal 8.99",
       {{9.99, "TOTAL DUE 9.99"}, {8.99, "SubTotal 8.99"}, {1.0, "Tip 1.00"}}},
      {"Bad \xff bytes 5.55", {{5.55, "Bad \xEF\xBF\xBD bytes 5.55"}}},
      {"Half \xED\xA0\x80 pair 5.56", {{5.56, "Half \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD pair 5.56"}}},
      {"no amount here", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = amounts_from_text(c.text);
    // An empty list stands for an empty optional, so the loop must move on before r is
    // dereferenced.
    if (c.want.empty()) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_NEAR((*r)[i].amount, c.want[i].amount, 1e-9);
      EXPECT_EQ((*r)[i].line, c.want[i].line);
    }
  }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may no longer be
  // valid afterwards.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that did not exist is removed again; setting it to an empty string would leave it
  // defined.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly over a newer value.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Holds the caller's pointer, not a copy, so the name must outlive the object; the uses here
  // pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The fake scripts do not decode the image, so a few bytes are enough.
const std::vector<std::uint8_t> kSomeBytes = {0x89, 'P', 'N', 'G', 1, 2, 3};

bool folder_is_empty(const fs::path& dir) { return fs::is_empty(dir); }

// A folder holding a fake `tesseract` script, and a private TMPDIR.
class FakeTesseract : public ::testing::Test {
 protected:
  // The --version branch exits before the body runs, so the program counts as available even when
  // the body is written to fail.
  void install(const std::string& body) {
    const fs::path script = bin_.path() / "tesseract";
    test::write_file_bytes(script, "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'tesseract 5.3.0'; exit 0; fi\n" + body);
    chmod(script.c_str(), 0755);
  }
  // Declaration order matters: the folders must exist before the two variables are pointed at
  // them, and destruction in reverse order restores the variables before the folders go.
  TempDir bin_, tmp_;
  ScopedEnv path_{"PATH", bin_.path().string()};
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
};

TEST_F(FakeTesseract, MissingProgramIsUnavailableAndWritesNothing) {
  EXPECT_FALSE(find_tesseract());
  EXPECT_FALSE(is_available());
  EXPECT_FALSE(extract_amounts_from_image(kSomeBytes));
  EXPECT_TRUE(folder_is_empty(tmp_.path()));
}

TEST_F(FakeTesseract, FailuresGiveNothingAndAlwaysRemoveTheImage) {
  const std::string cases[] = {
      "echo 'TOTAL 12.50'\nexit 1\n",                 // recognised text but a failed run
      "printf '%s\\n' '@@##' 'l0rem ipsum 12.5'\n",  // garbage without an amount
      "exit 0\n",                                    // nothing printed
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body);
    install(body);
    // Makes sure that the empty result below comes from the run itself and not from a program that
    // was not found.
    ASSERT_TRUE(is_available());
    EXPECT_FALSE(extract_amounts_from_image(kSomeBytes));
    EXPECT_TRUE(folder_is_empty(tmp_.path()));
  }
}

TEST_F(FakeTesseract, RunsOnAUniqueCopyOfTheBytesAndReadsStdout) {
  const fs::path log = tmp_.path() / "seen";
  // The script redirects output into this folder, so it must exist first. It lies inside the
  // private TMPDIR, which is why this test looks for the image by its path and not for an empty
  // folder. The script calls /bin/cp by full path because PATH holds just the fake's folder.
  fs::create_directory(log);
  // Records its arguments and a copy of the image, then prints a receipt.
  install("printf '%s' \"$1\" > '" + (log / "arg1").string() + "'\n" +
          "printf '%s' \"$2\" > '" + (log / "arg2").string() + "'\n" +
          "printf '%s' \"$#\" > '" + (log / "argc").string() + "'\n" +
          "/bin/cp \"$1\" '" + (log / "copy").string() + "' || exit 3\n" +
          "printf 'Latte 4.50\\nTotal 4.50\\n'\n");
  auto r = extract_amounts_from_image(kSomeBytes);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  // Both lines carry 4.50. The first one seen keeps the amount, although the second is the total
  // line.
  EXPECT_EQ((*r)[0], (OcrAmount{4.5, "Latte 4.50"}));

  const std::string image = test::read_file_bytes(log / "arg1");
  EXPECT_EQ(fs::path(image).parent_path(), tmp_.path());
  EXPECT_TRUE(fs::path(image).filename().string().starts_with("pursly_ocr_"));
  EXPECT_EQ(fs::path(image).extension(), ".png");
  EXPECT_EQ(test::read_file_bytes(log / "arg2"), "stdout");
  EXPECT_EQ(test::read_file_bytes(log / "argc"), "2");
  EXPECT_EQ(test::read_file_bytes(log / "copy"), std::string(kSomeBytes.begin(), kSomeBytes.end()));
  EXPECT_FALSE(fs::exists(image));  // removed after the run
}

TEST_F(FakeTesseract, TessdataBesideTheProgramIsPassedOn) {
  const fs::path work = bin_.path() / "work";
  fs::create_directories(work / "tessdata");
  // Prints the value of TESSDATA_PREFIX, or "unset" if there is none, so the recognised text shows
  // what environment the program got.
  install("echo \"TOTAL ${TESSDATA_PREFIX:-unset} 1.00\"\n");
  const fs::path old_cwd = fs::current_path();
  // The bare name lives in the current folder for this purpose.
  fs::current_path(work);
  auto with_data = recognise_text(kSomeBytes);
  fs::current_path(tmp_.path());
  auto without_data = recognise_text(kSomeBytes);
  // Restored before the assertions, since a failing ASSERT leaves the test at once and the process
  // would stay in a temporary folder.
  fs::current_path(old_cwd);
  ASSERT_TRUE(with_data);
  EXPECT_EQ(*with_data, "TOTAL " + (work / "tessdata").string() + " 1.00\n");
  ASSERT_TRUE(without_data);
  EXPECT_EQ(*without_data, "TOTAL unset 1.00\n");
}

// Cairo may deliver the PNG in several pieces, so each call appends to the vector behind closure.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

std::vector<std::uint8_t> render_receipt(const char* text) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 420);
  cairo_t* cr = cairo_create(surface);
  // A new image surface starts out black, so black text would be invisible without this white
  // background.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, 30, 30);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Mono 24");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text, -1);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  // The surface holds its own pixels and outlives the drawing context, so it can be encoded after
  // cairo_destroy but must not be released before that.
  std::vector<std::uint8_t> png;
  cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  return png;
}

TEST(RealTesseract, ReadsTheTotalOfARenderedReceipt) {
  ASSERT_TRUE(is_available()) << "tesseract is installed by scripts/deps";
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  // Holds tesseract's OpenMP code to one thread.
  ScopedEnv threads("OMP_THREAD_LIMIT", "1");
  const auto png = render_receipt("CORNER CAFE\nCoffee      3.50\nBagel       9.00\nTOTAL      12.50\nThank you!");
  auto r = extract_amounts_from_image(png);
  ASSERT_TRUE(r);
  // A lower bound, as recognition may find more amounts; the three checked below must still come
  // first.
  ASSERT_GE(r->size(), 3u);
  EXPECT_DOUBLE_EQ((*r)[0].amount, 12.5);
  EXPECT_NE((*r)[0].line.find("TOTAL"), std::string::npos) << (*r)[0].line;
  EXPECT_DOUBLE_EQ((*r)[1].amount, 9.0);
  EXPECT_DOUBLE_EQ((*r)[2].amount, 3.5);
  EXPECT_TRUE(folder_is_empty(tmp.path()));
}

}  // namespace
}  // namespace pursly::ocr
