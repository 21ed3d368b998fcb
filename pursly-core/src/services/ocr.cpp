/*
 * Writes an image to a temporary file, runs tesseract on it and reads money amounts out of the
 * text it prints. extract_amounts_from_image chains the two halves: recognise_text finds and runs
 * the program, and amounts_from_text scans its output line by line without needing the program. A
 * failed step gives an empty result, just as text with no amount does.
 */
#include "services/ocr.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "services/process.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly::ocr {
namespace fs = std::filesystem;
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A unique file in TMPDIR (else /tmp) holding the image; removed when this goes out of scope.
class TempImage {
 public:
  explicit TempImage(std::span<const std::uint8_t> bytes) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string name = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/pursly_ocr_XXXXXX.png";
    // mkstemps fills in the X's inside name itself, so path_ is copied only afterwards; 4 is the
    // length of the ".png" suffix it must leave alone.
    int fd = mkstemps(name.data(), 4);
    if (fd < 0) return;
    path_ = name;
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write may take fewer bytes than asked, so the loop resumes at done. An error other than an
      // interruption leaves done short, which makes ok() false.
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    written_ = close(fd) == 0 && done == bytes.size();
  }
  ~TempImage() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempImage(const TempImage&) = delete;
  TempImage& operator=(const TempImage&) = delete;
  bool ok() const { return written_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool written_ = false;
};

// A bundled program keeps its language data in a "tessdata" folder beside it; tesseract 5 wants
// TESSDATA_PREFIX to name that folder itself.
EnvOverrides tessdata_env(const fs::path& program) {
  std::error_code ec;
  fs::path holder = program.parent_path();
  if (holder.empty()) holder = fs::current_path(ec);
  if (ec) return {};
  fs::path data = holder / "tessdata";
  // Without the folder there is no override, and the program keeps the environment it inherits.
  if (!fs::is_directory(data, ec)) return {};
  return {{"TESSDATA_PREFIX", data.string()}};
}

// Digits, then "." or ",", then exactly two digits not followed by a third.
void scan_line(std::string_view line, std::vector<double>& found) {
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    if (!is_digit(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < n && is_digit(line[i])) ++i;
    if (i == n) return;
    if (line[i] != '.' && line[i] != ',') continue;
    const std::size_t whole_end = i;
    const std::size_t frac = i + 1;
    std::size_t j = frac;
    while (j < n && is_digit(line[j])) ++j;
    // The whole digit run is measured first, so "3.999" gives nothing while "12,50" is rebuilt
    // with a point and gives 12.5.
    if (j - frac == 2) {
      std::string text(line.substr(start, whole_end - start));
      text += '.';
      text += line.substr(frac, 2);
      if (auto v = parse_finite_f64(text); v && *v > 0.0) found.push_back(*v);
    }
    // Resuming after the fraction keeps its digits from starting another amount: "12.05.24" gives
    // 12.05 but not 5.24.
    i = j;
  }
}

}  // namespace

std::optional<fs::path> find_tesseract() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const fs::path dir = exe.parent_path();
    const fs::path beside = dir / "tesseract";
    if (fs::is_regular_file(beside, ec)) return beside;
    const fs::path in_lib = dir / ".." / "lib" / "tesseract";
    if (fs::exists(in_lib, ec)) {
      // Resolving links and ".." here lets tessdata_env look beside the real program file rather
      // than beside a link to it.
      fs::path resolved = fs::canonical(in_lib, ec);
      if (!ec && fs::is_regular_file(resolved, ec)) return resolved;
    }
  }
  // A trial run shows that the bare name can be started through PATH; this blocks until that run
  // ends.
  auto probe = run_and_capture("tesseract", {"--version"});
  if (probe && probe->exit_status == 0) return fs::path("tesseract");
  return std::nullopt;
}

bool is_available() { return find_tesseract().has_value(); }

std::optional<std::string> recognise_text(std::span<const std::uint8_t> image) {
  const auto program = find_tesseract();
  if (!program) return std::nullopt;
  // Must live until run_and_capture has returned, since the program reads the image by path and
  // the destructor deletes it.
  TempImage file(image);
  if (!file.ok()) return std::nullopt;
  auto result = run_and_capture(program->string(), {file.path(), "stdout"}, tessdata_env(*program));
  if (!result || result->exit_status != 0) return std::nullopt;
  return std::move(result->out);
}

std::optional<std::vector<OcrAmount>> amounts_from_text(std::string_view text) {
  struct Found {
    OcrAmount entry;
    bool total;
  };
  std::vector<Found> all;
  std::vector<double> in_line;
  std::size_t begin = 0;
  // The last line needs no newline: end becomes text.size(), and begin then moves one past it,
  // which ends the loop.
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string clean = sanitize_utf8(text.substr(begin, end - begin));
    begin = end + 1;
    const std::string line(trim_ws(clean));
    if (line.empty()) continue;

    in_line.clear();
    scan_line(line, in_line);
    if (in_line.empty()) continue;
    const bool total = to_lower(line).find("total") != std::string::npos;
    for (double v : in_line) {
      // Amounts carry two decimals, so a gap under 0.001 means the same value. The first line that
      // shows it keeps the entry and decides its total flag.
      bool seen = std::any_of(all.begin(), all.end(), [v](const Found& f) { return std::fabs(f.entry.amount - v) < 0.001; });
      if (!seen) all.push_back({{v, line}, total});
    }
  }
  if (all.empty()) return std::nullopt;
  // For the lines "Bread 3.20", "Total 5.00" and "Cash 10.00" the order is 5, 10, 3.2.
  std::stable_sort(all.begin(), all.end(), [](const Found& a, const Found& b) {
    if (a.total != b.total) return a.total;
    return a.entry.amount > b.entry.amount;
  });
  std::vector<OcrAmount> out;
  out.reserve(all.size());
  for (auto& f : all) out.push_back(std::move(f.entry));
  return out;
}

std::optional<std::vector<OcrAmount>> extract_amounts_from_image(std::span<const std::uint8_t> image) {
  auto text = recognise_text(image);
  if (!text) return std::nullopt;
  return amounts_from_text(*text);
}

}  // namespace pursly::ocr
