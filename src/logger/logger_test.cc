/*
 * Checks loggers from the outside, by comparing the text that reaches a writer. Most tests write
 * to memory, and one opens a pseudo-terminal to reach the console format. Where exact lines are
 * compared, a fixed clock pins the timestamp and the random-looking log_id is read back from the
 * output. The last test shares one logger among threads to show that entries are not mixed.
 */
#include "logger/logger.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <thread>

#include "platform/io/adapters.h"
#include "platform/os/file.h"

namespace rivezara::logger {
namespace {

using namespace std::chrono_literals;
using ::testing::MatchesRegex;

// Keeps every write apart, to show that each entry is one write.
class WriteRecorder : public io::Writer {
 public:
  // Takes no lock: in the threaded test the logger's own mutex is what keeps this vector from
  // being changed by two threads at once.
  errors::Error Write(std::string_view data) override {
    writes.emplace_back(data);
    return errors::Error();
  }
  std::vector<std::string> writes;
};

// The value of the first log_id field, in any of the formats.
std::string LogId(const std::string& line) {
  size_t at = line.find("log_id");
  if (at == std::string::npos) return "";
  // Skips the 6 letters of the key and then whatever separates it from the value: = in logfmt, ":"
  // with its quotes in json, and the same with a space in console lines.
  size_t start = line.find_first_not_of("=\": ", at + 6);
  // 11 is the identifier length that the patterns in these tests expect too.
  return line.substr(start, 11);
}

// The half second shows that fractions are kept: it is printed as 12:00:00.500000Z.
const auto kNoon = std::chrono::sys_days(std::chrono::April / 9 / 2017) + 12h + 500ms;

TEST(LoggerTest, FormatsByConfiguration) {
  struct Case {
    std::string format;
    std::string err;
  } cases[] = {
      {"json", ""},
      {"logfmt", ""},
      {"auto", ""},
      {"", ""},
      {"console", "unknown logging format: console"},
      {"text", "unknown logging format: text"},
  };
  for (const auto& c : cases) {
    io::StringWriter out;
    Config config;
    config.Format = c.format;
    auto log = config.New(out);
    if (!c.err.empty()) {
      ASSERT_FALSE(log.ok()) << c.format;
      EXPECT_EQ(log.error().Text(), c.err);
      continue;
    }
    ASSERT_TRUE(log.ok()) << log.error().Text();
    log->Info("hello");
    // Not a terminal: "auto" is logfmt.
    std::string want_start = c.format == "json" ? "{\"lvl\":\"info\",\"ts\":\"" : "ts=";
    // With a start position of 0, rfind can only match at the beginning, so this is a prefix test.
    EXPECT_EQ(out.str().rfind(want_start, 0), 0u) << c.format << ": " << out.str();
  }
}

TEST(LoggerTest, AutoOnATerminalIsConsole) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Opened again by name because IsTerminal knows only the standard streams and os::File, not a
  // bare descriptor. O_NOCTTY keeps the terminal from becoming the controlling one of the test
  // process.
  auto tty = os::File::OpenFile(ttyname(slave), O_WRONLY | O_NOCTTY, 0);
  ASSERT_TRUE(tty.ok()) << tty.error().Text();
  EXPECT_TRUE(IsTerminal(*tty));
  io::StringWriter not_a_tty;
  EXPECT_FALSE(IsTerminal(not_a_tty));

  auto log = Config().New(*tty);
  ASSERT_TRUE(log.ok());
  log->Info("on a terminal");
  char buf[512] = {};
  // What is written to the slave side is read from the master side; one byte of the buffer stays
  // zero.
  ssize_t n = read(master, buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  // The carriage return is optional in the pattern because a terminal may turn "\n" into "\r\n" on
  // output.
  EXPECT_THAT(std::string(buf, n),
              MatchesRegex("[-0-9]+T[:.0-9]+Z\tinfo\ton a terminal\t\\{\"log_id\": "
                           "\"[0-9A-Za-z_~]{11}\"\\}\r?\n"));
  close(slave);
  close(master);
}

TEST(LoggerTest, EveryLoggerCarriesItsOwnLogId) {
  WriteRecorder out;
  Logger first = New(out);
  Logger second = New(out);
  first.Info("a");
  // The derived logger is a temporary, yet it writes to the same recorder and must show the log_id
  // of first.
  first.With({String("k", "v")}).Warn("b");
  second.Info("c");
  ASSERT_EQ(out.writes.size(), 3u);
  for (const auto& line : out.writes) {
    // The open tail lets the same pattern accept the second line, where k=v follows the log_id.
    EXPECT_THAT(line, MatchesRegex("ts=[^ ]+ lvl=[a-z]+ msg=[a-z] log_id=[0-9A-Za-z_~]{11}.*\n"));
  }
  EXPECT_EQ(LogId(out.writes[0]), LogId(out.writes[1]));
  EXPECT_NE(LogId(out.writes[0]), LogId(out.writes[2]));
  EXPECT_NE(out.writes[1].find(" k=v\n"), std::string::npos);
}

TEST(LoggerTest, LevelsFilterAndParse) {
  io::StringWriter out;
  auto log = NewWithFormat(out, "logfmt", Level::kWarn, [] { return kNoon; });
  ASSERT_TRUE(log.ok());
  log->Debug("no");
  log->Info("no");
  log->Warn("yes");
  log->Error("yes");
  // Logging at kFatal only writes the entry; the test goes on running afterwards.
  log->Log(Level::kFatal, "yes");
  // The id differs from run to run, so it is taken from the first line and then required in all
  // three.
  std::string id = LogId(out.str());
  EXPECT_EQ(out.str(), "ts=2017-04-09T12:00:00.500000Z lvl=warn msg=yes log_id=" + id + "\n" +
                           "ts=2017-04-09T12:00:00.500000Z lvl=error msg=yes log_id=" + id + "\n" +
                           "ts=2017-04-09T12:00:00.500000Z lvl=fatal msg=yes log_id=" + id + "\n");

  // In the failing case only the error text is compared, so its kInfo is just a filler.
  struct Case {
    std::string text;
    Level want;
    std::string err;
  } cases[] = {
      {"", Level::kInfo, ""},       {"DEBUG", Level::kDebug, ""},
      {"Warn", Level::kWarn, ""},   {"dpanic", Level::kDPanic, ""},
      {"FATAL", Level::kFatal, ""}, {"verbose", Level::kInfo, "unrecognized level: \"verbose\""},
  };
  for (const auto& c : cases) {
    auto l = ParseLevel(c.text);
    if (c.err.empty()) {
      ASSERT_TRUE(l.ok()) << c.text;
      EXPECT_EQ(*l, c.want);
    } else {
      EXPECT_EQ(l.error().Text(), c.err);
    }
  }
}

TEST(LoggerTest, OperationsLogStartAndEnd) {
  io::StringWriter out;
  auto log = NewWithFormat(out, "json", Level::kInfo, [] { return kNoon; });
  ASSERT_TRUE(log.ok());
  auto [op, end] = NewOperation(*log, "Compacting", "tsm1_compact", {Int("level", 2)});
  // Carries the operation's fields but no op_event, which belongs to the start and end entries
  // alone.
  op.Info("inside");
  end();
  std::string id = LogId(out.str());
  std::string prefix = "\\{\"lvl\":\"info\",\"ts\":\"2017-04-09T12:00:00.500000Z\",";
  // The id can go into the pattern unescaped, since letters, digits, _ and ~ have no special
  // meaning there.
  std::string carried = "\"log_id\":\"" + id +
                        "\",\"trace_id\":\"[0-9A-Za-z_~]{11}\",\"op_name\":\"tsm1_compact\","
                        "\"level\":2";
  // The fixed clock sets only ts. The elapsed time comes from the steady clock, so just its shape
  // is matched: digits, a point, three decimals and "ms".
  EXPECT_THAT(
      out.str(),
      MatchesRegex(prefix + "\"msg\":\"Compacting \\(start\\)\"," + carried +
                   ",\"op_event\":\"start\"\\}\n" + prefix + "\"msg\":\"inside\"," + carried +
                   "\\}\n" + prefix + "\"msg\":\"Compacting \\(end\\)\"," + carried +
                   ",\"op_event\":\"end\",\"op_elapsed\":\"[0-9]+\\.[0-9]{3}ms\"\\}\n"));
}

TEST(LoggerTest, NopDiscardsAndConcurrentEntriesStayWhole) {
  Nop().Error("nothing happens");
  EXPECT_FALSE(Logger().Enabled(Level::kFatal));

  WriteRecorder out;
  Logger log = New(out);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it; the logger is captured
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) log.Info("entry", {Int("t", t), Int("i", i)});
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads with 200 entries each give 800 writes; a split entry would raise the count.
  ASSERT_EQ(out.writes.size(), 800u);
  for (const auto& w : out.writes) {
    // Exactly one line end per write shows that no two entries were joined.
    ASSERT_EQ(std::count(w.begin(), w.end(), '\n'), 1) << w;
  }
}

}  // namespace
}  // namespace rivezara::logger
