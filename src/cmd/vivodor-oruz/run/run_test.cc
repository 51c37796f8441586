/*
 * Runs ParseConfig on a real file, a missing one and an empty path, with its log captured in a
 * string so that the lines it writes can be checked along with the result.
 */
#include "cmd/vivodor-oruz/run/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/io/adapters.h"

namespace rivezara::cmd::vivodor_oruz::run {
namespace {

logger::Logger JsonLogger(io::Writer& out) {
  return *logger::NewWithFormat(out, "json", logger::Level::kInfo);
}

TEST(ParseConfigTest, FileOverDefaultsAndItsLogLine) {
  std::string dir = std::filesystem::temp_directory_path() / "parseconfigXXXXXX";
  // mkdtemp replaces the six X's within the string itself, so dir holds the real name afterwards
  // and path must be built after this.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string path = dir + "/meta.toml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is parsed.
  std::ofstream(path) << "[meta]\ndir = \"/var/lib/meta\"\n";

  io::StringWriter out;
  auto c = ParseConfig(path, JsonLogger(out));
  // Removed ahead of the assertions, since a failing ASSERT would leave the test and the directory
  // behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_EQ(c->Meta->Base->Dir, "/var/lib/meta");
  // The file sets only dir, so this address and the gossip interval must come from the defaults.
  EXPECT_EQ(c->Meta->BindAddress, ":8089");
  EXPECT_EQ(c->Meta->GossipFrequency.String(), "5s");
  EXPECT_NE(out.str().find(R"("msg":"Loading configuration file")"), std::string::npos);
  EXPECT_NE(out.str().find(R"("path":")" + path + "\""), std::string::npos);
}

TEST(ParseConfigTest, MissingFileGivesTheFileSystemError) {
  io::StringWriter out;
  auto c = ParseConfig("/nonexistent/meta.toml", JsonLogger(out));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().Text(), "open /nonexistent/meta.toml: no such file or directory");
  // One newline means one log line: the failure is returned, not logged as well.
  EXPECT_EQ(std::count(out.str().begin(), out.str().end(), '\n'), 1) << out.str();
}

TEST(ParseConfigTest, EmptyPathGivesTheDemoConfiguration) {
  io::StringWriter out;
  auto c = ParseConfig("", JsonLogger(out));
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->Meta->Base->Dir.ends_with(".rivezara/meta"));
  EXPECT_NE(out.str().find("No configuration provided, using default settings"), std::string::npos);
}

}  // namespace
}  // namespace rivezara::cmd::vivodor_oruz::run
