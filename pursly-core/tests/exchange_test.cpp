// Exchange rates against a real HTTPS server on 127.0.0.1 (self-signed certificate made here),
// with the cache in a real database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "services/exchange.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

// The tests run currency lookups through the service, the HTTP fetcher and the two answer parsers,
// and check the returned rate, the cached rows and the requests the server logged. One child
// server process answers for a whole suite, and the first path segment of a URL picks how it
// behaves. Its log keeps growing from test to test, so tests compare request counts with a count
// taken beforehand or look at the last entry. Endpoint settings must be stored before a fetcher is
// built from them, and a fixed clock makes cache stamps and ages exact.
extern char** environ;

namespace pursly {
namespace {

using namespace std::chrono_literals;
using test::TempDb;
using test::TempDir;
using Kind = ExchangeError::Kind;

// Starts argv[0] from PATH without a shell; its stdout goes to `out_fd` when given.
pid_t spawn(const std::vector<std::string>& args, int* out_fd = nullptr) {
  // The pointers borrow the strings in args, which must stay alive until posix_spawnp returns. The
  // closing null marks the end of the argument list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  // With out_fd, the child writes stdout into the pipe and keeps stderr, so its error messages
  // still reach the test output. Without it, both streams go to /dev/null. The duplicate onto
  // stdout has to come before the two closes, because it needs the write end open.
  if (out_fd) {
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, so rc is kept and tested after
  // the clean-up.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd) {
    // The parent must drop its copy of the write end, or reading would never reach end of file
    // when the child exits.
    close(pipe_fds[1]);
    *out_fd = pipe_fds[0];
  }
  if (rc != 0) throw std::runtime_error("could not start " + args[0]);
  return pid;
}

// Waits for the program to finish and returns its exit code, or -1 when a signal ended it, so a
// caller can treat anything but 0 as failure.
int run(const std::vector<std::string>& args) {
  pid_t pid = spawn(args);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loopback port with nothing listening on it.
int refused_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still 0, so the kernel picks a free one and getsockname reads it back. As
  // listen is never called, a connection attempt is refused at once instead of waiting for a
  // timeout.
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

// The fixture server of tests/fixtures/rates_https_server.py, one per test program.
class RatesServer {
 public:
  // Makes the key and certificate, starts the server with them, then waits for it to print its
  // port. The constructor returns only once the port is known, so url() is usable straight away.
  RatesServer() {
    cert_ = (dir_ / "cert.pem").string();
    auto key = (dir_ / "key.pem").string();
    log_ = (dir_ / "requests.log").string();
    int rc = run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", key, "-out", cert_, "-days", "2", "-subj", "/CN=localhost", "-addext",
                  "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    if (rc != 0) throw std::runtime_error("openssl could not make the test certificate");
    std::string script = std::string(PURSLY_TEST_FIXTURES) + "/rates_https_server.py";
    int fd = -1;
    pid_ = spawn({"python3", script, cert_, key, std::string(PURSLY_TEST_FIXTURES) + "/rates", log_}, &fd);
    std::string line;
    pollfd p{fd, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Output may arrive in pieces, so it is gathered until a newline appears. Polling in 100 ms
    // slices lets the 10 s deadline be checked even when nothing is printed, and end of file, as
    // when the child dies early, ends the loop at once.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (poll(&p, 1, 100) > 0) {
        char buf[64];
        auto n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
      }
    }
    close(fd);
    // atoi stops at the newline, so "43210\n" gives 43210. Empty or non-numeric output gives 0 and
    // is reported as a failed start.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the test HTTPS server did not start");
  }
  ~RatesServer() {
    // The child is stopped and reaped here, before the members are destroyed, so it no longer uses
    // the files in dir_ when that goes away.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  // The result has no trailing slash. A primary prefix needs one added, while a fallback host is
  // used as it is.
  std::string url(const std::string& mode) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + mode; }
  const std::string& cert() const { return cert_; }
  // Reads the whole log afresh on each call, one entry per line in order of arrival. A log that
  // cannot be opened gives an empty list.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

 private:
  // Declared first so that it is destroyed last, after the paths that point into it.
  TempDir dir_;
  std::string cert_, log_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// Set only while the ExchangeTest suite runs. Tests on other fixtures must not use it.
RatesServer* g_server = nullptr;

// The server is static and shared by the suite, while GoogleTest builds a new fixture object, and
// with it a new clock_, for each test.
class ExchangeTest : public TempDb {
 protected:
  static void SetUpTestSuite() { g_server = new RatesServer(); }
  static void TearDownTestSuite() {
    delete g_server;
    g_server = nullptr;
  }

  // Points the service's settings at the fixture server.
  void use_endpoints(const std::string& primary_mode, const std::string& fallback_mode) {
    // The slash matters because the fetcher appends its path directly: ".../ok/" becomes
    // ".../ok/currency-api@latest/...". The fallback path brings its own slash, so ".../ok"
    // becomes ".../ok/v1/latest?base=EUR".
    db_->set_setting(RateEndpoints::kPrimarySetting, g_server->url(primary_mode) + "/");
    db_->set_setting(RateEndpoints::kFallbackSetting, g_server->url(fallback_mode));
    db_->set_setting(RateEndpoints::kCaFileSetting, g_server->cert());
  }
  // Reads the settings at the moment of the call, so use_endpoints() has to run first.
  HttpRateFetcher fetcher(HttpTimeouts t = {}) const { return HttpRateFetcher(RateEndpoints::from_settings(*db_), t); }

  // Sorting by base and target gives a fixed order, which lets tests check rows by index.
  std::vector<ExchangeRate> cached_rows() const {
    std::vector<ExchangeRate> rows;
    auto st = db_->prepare("SELECT base, target, rate, fetched_at FROM exchange_rates ORDER BY base, target");
    while (st.step()) rows.push_back({st.get_text(0), st.get_text(1), st.get_double(2), st.get_text(3)});
    return rows;
  }
  std::size_t request_count() const { return g_server->requests().size(); }

  // Rows fetched under this clock carry the stamp 2025-03-02T09:30:00+00:00, which the tests
  // compare literally.
  ScopedClock clock_{LocalDateTime{make_date(2025, 3, 2), 9, 30, 0}};
};

// Returns a copy of the caught error so that the caller can check its kind and text. Other
// exception types pass through and fail the test. If nothing is thrown, the failure is recorded
// and a placeholder is returned, so the calling test carries on to its next checks.
ExchangeError expect_error(const std::function<void()>& f) {
  try {
    f();
  } catch (const ExchangeError& e) {
    return e;
  }
  ADD_FAILURE() << "no ExchangeError";
  return ExchangeError(Kind::Store, "none");
}

// Fails the test when asked: for lookups that must be answered without the network.
class NoNetwork : public RateFetcher {
 public:
  RateMap fetch(std::string_view base) const override {
    // A recorded failure stays on the test even if the calling code catches exceptions, which a
    // throw here could not guarantee.
    ADD_FAILURE() << "unexpected fetch of " << base;
    return {};
  }
};

TEST(SupportedCurrencies, ThirtyInTheirFixedOrder) {
  auto list = ExchangeRateService::supported_currencies();
  // This must be an ASSERT: a short list would make the index 11 below read out of range.
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.front().code, "USD");
  EXPECT_EQ(list.front().name, "US Dollar");
  EXPECT_EQ(list[11].code, "KRW");
  EXPECT_EQ(list[11].name, "South Korean Won");
  EXPECT_EQ(list.back().code, "IDR");
  EXPECT_EQ(list.back().name, "Indonesian Rupiah");
  // Thirty entries and thirty distinct codes together prove that no code is listed twice.
  std::set<std::string_view> codes;
  for (const auto& c : list) {
    codes.insert(c.code);
    EXPECT_EQ(c.code.size(), 3u);
  }
  EXPECT_EQ(codes.size(), 30u);
}

TEST(RateAnswers, NumbersOnlyAndTheExpectedObject) {
  // Only the two numbers under "eur" survive. The text "1.2", the null and the array are dropped
  // without an error, so one odd entry does not spoil the answer.
  auto primary = parse_primary_rates(R"({"eur": {"usd": 1, "gbp": 0.8, "x": "1.2", "y": null, "z": [1]}})", "eur", 200);
  EXPECT_EQ(primary, (RateMap{{"usd", 1.0}, {"gbp", 0.8}}));
  // The fallback's codes are lower-cased to match the primary's, and the 0 is dropped because a
  // rate must be above zero.
  auto fallback = parse_fallback_rates(R"({"rates": {"USD": 1.07, "Gbp": 0.82, "bad": 0}})", 200);
  EXPECT_EQ(fallback, (RateMap{{"usd", 1.07}, {"gbp", 0.82}}));

  struct Case {
    const char* body;
    bool primary;
    Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {R"({"usd": {"eur": 1}})", true, Kind::InvalidResponse, "missing currency object"},
      {R"({"eur": 1.0})", true, Kind::InvalidResponse, "missing currency object"},
      {R"([1, 2])", true, Kind::InvalidResponse, "missing currency object"},
      {R"({"base": "EUR"})", false, Kind::InvalidResponse, "missing rates object"},
      {R"({"rates": [1]})", false, Kind::InvalidResponse, "missing rates object"},
      {"<html>oops</html>", true, Kind::Request, "not JSON"},
      {"", false, Kind::Request, "not JSON"},
  };
  // A body that cannot be parsed is a Request error, while valid JSON of the wrong shape is
  // InvalidResponse. The status is 500 throughout, so it is the body that decides the kind.
  for (const auto& c : cases) {
    auto e = expect_error([&] {
      if (c.primary) parse_primary_rates(c.body, "eur", 500);
      else parse_fallback_rates(c.body, 500);
    });
    EXPECT_EQ(e.kind(), c.kind) << c.body;
    EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message)) << c.body;
  }
}

class RateCacheTest : public TempDb {};

TEST_F(RateCacheTest, EndpointSettingsHaveDefaults) {
  auto e = RateEndpoints::from_settings(*db_);
  EXPECT_EQ(e.primary_prefix, "https://cdn.jsdelivr.net/npm/@fawazahmed0/");
  EXPECT_EQ(e.fallback_host, "https://api.frankfurter.dev");
  EXPECT_EQ(e.ca_file, "");
  // The setting names are spelled out rather than taken from the constants, so renaming a stored
  // key breaks this test.
  db_->set_setting("exchange_rate_primary_prefix", "https://a.example/");
  db_->set_setting("exchange_rate_fallback_host", "https://b.example");
  db_->set_setting("exchange_rate_ca_file", "/tmp/ca.pem");
  e = RateEndpoints::from_settings(*db_);
  EXPECT_EQ(e.primary_prefix, "https://a.example/");
  EXPECT_EQ(e.fallback_host, "https://b.example");
  EXPECT_EQ(e.ca_file, "/tmp/ca.pem");
}

TEST_F(RateCacheTest, EqualCodesNeedNeitherDatabaseNorNetwork) {
  ExchangeRateService service(*db_);
  db_->close();  // any database access would now fail
  // Codes are compared without regard to case, so "usd" and "USD" count as equal and give exactly
  // 1.0.
  EXPECT_EQ(service.get_rate("usd", "USD", NoNetwork()), 1.0);
  EXPECT_EQ(service.cached_rate("Eur", "eUR"), 1.0);
}

TEST_F(RateCacheTest, CodesThatAreNotThreeLettersAreRefusedBeforeAnyRequest) {
  ExchangeRateService service(*db_);
  // Each bad code is tried as base and as target, with a valid code on the other side. "E/R" and
  // "eu r" show that both the length and the characters count: the first has three characters, but
  // not three letters.
  for (const char* bad : {"E/R", "eu", "euro", "../usd", "eu r", ""}) {
    auto e = expect_error([&] { service.get_rate(bad, "USD", NoNetwork()); });
    EXPECT_EQ(e.kind(), Kind::InvalidCode) << bad;
    e = expect_error([&] { service.get_rate("USD", bad, NoNetwork()); });
    EXPECT_EQ(e.kind(), Kind::InvalidCode) << bad;
  }
  // The fetcher checks the base itself, so calling it without the service gives the same
  // InvalidCode error.
  auto e = expect_error([] { HttpRateFetcher(RateEndpoints::defaults()).fetch("u?d"); });
  EXPECT_EQ(e.kind(), Kind::InvalidCode);
}

TEST_F(ExchangeTest, PrimaryFetchCachesEveryNumericRateOfTheBase) {
  // With a fallback that only fails, a successful lookup must come from the primary.
  use_endpoints("ok", "status500");
  ExchangeRateService service(*db_);
  auto before = request_count();
  EXPECT_DOUBLE_EQ(service.get_rate("EUR", "usd", fetcher()), 1.08);
  auto requests = g_server->requests();
  ASSERT_EQ(requests.size(), before + 1);
  // The base was passed as "EUR" but appears in lower case in the primary's path.
  EXPECT_EQ(requests.back(), "/ok/currency-api@latest/v1/currencies/eur.json");

  // Texts, nulls and rates of 0 or below are not rates.
  auto rows = cached_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (ExchangeRate{"eur", "gbp", 0.83, "2025-03-02T09:30:00+00:00"}));
  EXPECT_EQ(rows[1], (ExchangeRate{"eur", "jpy", 161.0, "2025-03-02T09:30:00+00:00"}));
  EXPECT_EQ(rows[2], (ExchangeRate{"eur", "usd", 1.08, "2025-03-02T09:30:00+00:00"}));

  // Another target of the same base within 24 hours needs no request.
  EXPECT_DOUBLE_EQ(service.get_rate("eur", "GBP", fetcher()), 0.83);
  EXPECT_EQ(request_count(), before + 1);
}

TEST_F(ExchangeTest, CacheIsFreshUpTo86399Seconds) {
  use_endpoints("ok", "ok");
  ExchangeRateService service(*db_);
  auto now = clock().now_utc();
  struct Case {
    std::string fetched_at;
    double want;  // 9.5 is the cached rate, 1.08 the fetched one
  };
  const Case cases[] = {
      {rfc3339_utc(now - 86'399s), 9.5},
      {rfc3339_utc(now - 86'399s - 999ms), 9.5},  // whole seconds, cut toward zero
      {rfc3339_utc(now - 86'400s), 1.08},
      {rfc3339_utc(now + 3600s), 9.5},  // a stamp in the future counts as fresh
      {"2025-03-02 09:00", 1.08},        // not RFC 3339
  };
  for (const auto& c : cases) {
    // A refetch in an earlier case leaves its own rows behind, so the table is emptied to leave
    // just the row under test.
    db_->execute_raw("DELETE FROM exchange_rates");
    // The planted 9.5 differs from the server's 1.08, so the result tells which source answered.
    // With the clock at 09:30 on 2 March, a stamp of 09:30:00 on 1 March is exactly 86,400 s old
    // and already stale.
    db_->prepare("INSERT INTO exchange_rates VALUES ('eur', 'usd', 9.5, ?1)").bind_all(c.fetched_at).run();
    auto before = request_count();
    EXPECT_DOUBLE_EQ(service.get_rate("EUR", "USD", fetcher()), c.want) << c.fetched_at;
    // Comparing doubles with == works here because want is one of the two literals from the table,
    // not a computed value.
    EXPECT_EQ(request_count(), before + (c.want == 9.5 ? 0 : 1)) << c.fetched_at;
  }
}

TEST_F(ExchangeTest, FallbackAnswersWhenThePrimaryFails) {
  const std::string refused = "https://127.0.0.1:" + std::to_string(refused_port()) + "/";
  // The primaries fail by HTTP 500, broken JSON, a wrong shape, no answer in time, a refused
  // connection and an unknown path. Each must lead to the fallback rather than to an error.
  const std::vector<std::string> primaries = {g_server->url("status500") + "/", g_server->url("malformed") + "/",
                                              g_server->url("wrongshape") + "/", g_server->url("hang") + "/",
                                              refused, g_server->url("ok") + "/nothing-here/"};
  for (const auto& primary : primaries) {
    db_->execute_raw("DELETE FROM exchange_rates");
    RateEndpoints e{primary, g_server->url("ok"), g_server->cert()};
    // Short enough for the hanging primary, long enough for the answering fallback on a busy machine.
    HttpRateFetcher f(e, HttpTimeouts{2000ms, 1500ms});
    ExchangeRateService service(*db_);
    // The fallback quotes 1.07 where a working primary would give 1.08, so the value itself shows
    // who answered.
    EXPECT_DOUBLE_EQ(service.get_rate("eur", "usd", f), 1.07) << primary;
    EXPECT_EQ(g_server->requests().back(), "/ok/v1/latest?base=EUR");
    // The fallback's upper-case codes are stored lower-cased; its text rate is skipped.
    std::vector<std::string> targets;
    for (const auto& r : cached_rows()) targets.push_back(r.base + ">" + r.target);
    EXPECT_THAT(targets, ::testing::ElementsAre("eur>gbp", "eur>sek", "eur>usd")) << primary;
  }
}

TEST_F(ExchangeTest, BadAnswersGiveClearErrorsAndCacheNothing) {
  // There is no trailing slash here because this address stands in the fallback's place.
  const std::string refused = "https://127.0.0.1:" + std::to_string(refused_port());
  struct Case {
    std::string fallback;
    Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {g_server->url("status500"), Kind::Request, "(HTTP 500) is not JSON"},
      {g_server->url("malformed"), Kind::Request, "is not JSON"},
      {g_server->url("wrongshape"), Kind::InvalidResponse, "missing rates object"},
      {g_server->url("hang"), Kind::Request, "timed out"},
      {refused, Kind::Request, "Couldn't connect"},
      {g_server->url("ok") + "/elsewhere", Kind::Request, "(HTTP 404) is not JSON"},
  };
  for (const auto& c : cases) {
    // The primary fails in each case, so the error that reaches the caller describes the
    // fallback's failure.
    RateEndpoints e{g_server->url("status500") + "/", c.fallback, g_server->cert()};
    HttpRateFetcher f(e, HttpTimeouts{1000ms, 700ms});
    ExchangeRateService service(*db_);
    auto started = std::chrono::steady_clock::now();
    auto err = expect_error([&] { service.get_rate("EUR", "USD", f); });
    // The bound matters most for the hanging fallback, which must be given up by the timeouts of
    // 1000 ms and 700 ms instead of blocking the lookup.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.fallback;
    EXPECT_EQ(err.kind(), c.kind) << c.fallback;
    EXPECT_THAT(err.what(), ::testing::HasSubstr(c.message)) << c.fallback;
    EXPECT_EQ(count_rows("exchange_rates"), 0) << c.fallback;
  }
}

TEST_F(ExchangeTest, UntrustedCertificateAndPlainHttpAreRefused) {
  // Without the CA-file setting the self-signed server is not trusted.
  RateEndpoints untrusted{g_server->url("ok") + "/", g_server->url("ok"), ""};
  // This is the server that answers normally in the other tests. Only the empty CA file differs,
  // so the certificate check must be what stops the request.
  auto e = expect_error([&] { HttpRateFetcher(untrusted).fetch("eur"); });
  EXPECT_EQ(e.kind(), Kind::Request);
  EXPECT_THAT(e.what(), ::testing::HasSubstr("certificate"));

  RateEndpoints plain{"http://127.0.0.1:1/", "http://127.0.0.1:1", g_server->cert()};
  e = expect_error([&] { HttpRateFetcher(plain).fetch("eur"); });
  EXPECT_EQ(e.kind(), Kind::Request);
  // The text shows that the http scheme itself was turned down, rather than a connection to port 1
  // failing.
  EXPECT_THAT(e.what(), ::testing::HasSubstr("not supported"));
  EXPECT_EQ(count_rows("exchange_rates"), 0);
}

TEST_F(ExchangeTest, MissingTargetIsRateNotFoundButTheRatesAreCached) {
  use_endpoints("ok", "ok");
  ExchangeRateService service(*db_);
  auto e = expect_error([&] { service.get_rate("EUR", "Xyz", fetcher()); });
  EXPECT_EQ(e.kind(), Kind::RateNotFound);
  // The message keeps the code as the caller typed it, not the lower-case form used in the cache.
  EXPECT_THAT(e.what(), ::testing::HasSubstr("Xyz"));
  // The answer's gbp, jpy and usd rates are kept, so a later lookup of one of them can be served
  // from the cache.
  EXPECT_EQ(count_rows("exchange_rates"), 3);
}

TEST_F(ExchangeTest, StoreFailuresAreStoreErrors) {
  use_endpoints("ok", "ok");
  ExchangeRateService service(*db_);
  // Writing the cache fails: the lookup fails although the rates were fetched, and no row stays.
  db_->execute_raw(
      "CREATE TRIGGER no_cache BEFORE INSERT ON exchange_rates WHEN NEW.target = 'usd' "
      "BEGIN SELECT RAISE(ABORT, 'cache is read-only'); END;");
  auto before = request_count();
  // The trigger blocks only the usd row, yet the lookup asks for GBP and still fails. The empty
  // table afterwards shows that rows are stored all together or not at all.
  auto e = expect_error([&] { service.get_rate("EUR", "GBP", fetcher()); });
  EXPECT_EQ(e.kind(), Kind::Store);
  EXPECT_THAT(e.what(), ::testing::HasSubstr("cache is read-only"));
  EXPECT_EQ(request_count(), before + 1);
  EXPECT_EQ(count_rows("exchange_rates"), 0);

  // Reading the cache fails: nothing is asked of the network.
  db_->execute_raw("DROP TABLE exchange_rates");
  e = expect_error([&] { service.get_rate("EUR", "GBP", NoNetwork()); });
  EXPECT_EQ(e.kind(), Kind::Store);
}

TEST_F(ExchangeTest, FetchRunsOnAWorkerWhileTheCacheStaysOnThisThread) {
  use_endpoints("ok", "ok");
  ExchangeRateService service(*db_);
  ASSERT_EQ(service.cached_rate("GBP", "EUR"), std::nullopt);
  // The fetcher is made here and only its fetch() runs on the worker. The cache calls,
  // cached_rate() and store_fetched(), stay on this thread.
  auto f = service.make_fetcher();

  RateMap fetched;
  std::optional<ExchangeError> failed;
  // An exception that left the thread function would end the whole program, so the error is
  // carried out through failed.
  std::thread worker([&] {
    try {
      fetched = f->fetch("gbp");
    } catch (const ExchangeError& e) {
      failed = e;
    }
  });
  // Joining first makes it valid to read fetched and failed here without a lock.
  worker.join();
  ASSERT_FALSE(failed) << failed->what();
  // The primary has no gbp fixture, so the answer came from the fallback.
  EXPECT_EQ(fetched, (RateMap{{"eur", 1.21}, {"usd", 1.27}}));
  // Stores the whole map and returns the requested target's rate. The usd rate, which nobody asked
  // for, is therefore in the cache for the next check.
  EXPECT_DOUBLE_EQ(service.store_fetched("GBP", "EUR", fetched), 1.21);
  EXPECT_EQ(service.cached_rate("gbp", "usd"), 1.27);
}

}  // namespace
}  // namespace pursly
