// Receipt files as the forms read them: size limit, names and types.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pages/log/receipt_logic.hpp"
#include "support/temp_db.hpp"

namespace pursly::receipt_logic {
namespace {

using test::TempDir;

// Fills the file with the letter x, so its content is no image and the types the tests see can
// come from the name alone. Binary mode keeps the size exact, and the stream closes on return,
// before the caller reads the file. A size of 0 gives an empty file.
std::filesystem::path write(const TempDir& dir, const std::string& name, std::size_t size) {
  const auto path = dir.path() / name;
  std::ofstream out(path, std::ios::binary);
  std::string chunk(size, 'x');
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  return path;
}

TEST(ReceiptMimeType, ByTheEndOfTheNameCaseSensitive) {
  struct Case {
    const char* name;
    const char* want;
  };
  // Just the lower-case endings .png and .webp have types of their own here. Other names get JPEG:
  // "a.PNG" differs in case, "receipt" has no ending, and "x.png.gif" has .png in the middle.
  for (const auto& c : {Case{"a.png", "image/png"}, Case{"a.webp", "image/webp"}, Case{"a.jpg", "image/jpeg"},
                        Case{"a.PNG", "image/jpeg"}, Case{"a.jpeg", "image/jpeg"}, Case{"receipt", "image/jpeg"},
                        Case{"x.png.gif", "image/jpeg"}})
    EXPECT_EQ(mime_type_for(c.name), c.want) << c.name;
}

TEST(ReadReceiptFile, LimitIsExactlyFiveMebibytes) {
  TempDir dir;
  auto at_limit = read_receipt_file(write(dir, "scan.PNG", kMaxBytes));
  ASSERT_TRUE(std::holds_alternative<PendingReceipt>(at_limit));
  const auto& r = std::get<PendingReceipt>(at_limit);
  EXPECT_EQ(r.data.size(), kMaxBytes);
  EXPECT_EQ(r.filename, "scan.PNG");
  EXPECT_EQ(r.mime_type, "image/jpeg");

  auto over = read_receipt_file(write(dir, "big.png", kMaxBytes + 1));
  ASSERT_TRUE(std::holds_alternative<std::string>(over));
  EXPECT_EQ(std::get<std::string>(over), "File too large (max 5MB)");
}

TEST(ReadReceiptFile, ReadErrorsAndOddNames) {
  TempDir dir;
  auto missing = read_receipt_file(dir.path() / "nope.png");
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  // rfind with position 0 compares the beginning only, because the text after the prefix depends
  // on the system.
  EXPECT_EQ(std::get<std::string>(missing).rfind("Read error: ", 0), 0u) << std::get<std::string>(missing);

  auto folder = read_receipt_file(dir.path());
  EXPECT_TRUE(std::holds_alternative<std::string>(folder));

  // The bytes ff and fe are not valid UTF-8, so the name is replaced by "receipt". The type
  // follows the replacement and becomes JPEG, although the file on disk ends in .png.
  auto bad_name = read_receipt_file(write(dir, "r\xff\xfe.png", 3));
  ASSERT_TRUE(std::holds_alternative<PendingReceipt>(bad_name));
  EXPECT_EQ(std::get<PendingReceipt>(bad_name).filename, "receipt");
  EXPECT_EQ(std::get<PendingReceipt>(bad_name).mime_type, "image/jpeg");

  // An empty file is accepted, with its type still taken from the name.
  auto empty = read_receipt_file(write(dir, "empty.webp", 0));
  ASSERT_TRUE(std::holds_alternative<PendingReceipt>(empty));
  EXPECT_EQ(std::get<PendingReceipt>(empty).mime_type, "image/webp");
  EXPECT_TRUE(std::get<PendingReceipt>(empty).data.empty());
}

}  // namespace
}  // namespace pursly::receipt_logic
