// Whole documents and their whole listings: tests/fixtures/NAME/input.c and
// the expected listing bytes in tests/fixtures/NAME/expected.h.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "composer.h"
#include "report_rows.h"

namespace {

namespace fs = std::filesystem;

class Golden : public OnEveryPath {};
DECLEX_ON_EVERY_PATH(Golden);

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The listing that the dialog's reading gives on the running test's path.
std::string ListingOnPath(const std::string& text) {
  std::string listing = "#ifndef FOO_H_\r\n#define FOO_H_\r\n\r\n";
  for (const Report& report : Scan(text)) listing += report.second + ";\r\n";
  return listing + "\r\n#endif\r\n\r\n";
}

TEST_P(Golden, FixturesGiveTheirListings) {
  const char* root = std::getenv("DECLEX_FIXTURES");
  ASSERT_NE(root, nullptr) << "DECLEX_FIXTURES names the fixtures folder";
  int cases = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    const std::string input = ReadFile(entry.path() / "input.c");
    const std::string expected = ReadFile(entry.path() / "expected.h");
    MemorySink sink;
    ComposeListing(input.c_str(), sink);
    EXPECT_EQ(std::string(sink.data(), sink.size()), expected) << entry.path().filename();
    EXPECT_EQ(ListingOnPath(input), expected) << entry.path().filename();
    // The IDE delivers CR LF; the listing must not depend on it.
    std::string crlf;
    for (char ch : input) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    MemorySink crlfSink;
    ComposeListing(crlf.c_str(), crlfSink);
    EXPECT_EQ(std::string(crlfSink.data(), crlfSink.size()), expected) << entry.path().filename() << " with CR LF";
    EXPECT_EQ(ListingOnPath(crlf), expected) << entry.path().filename() << " with CR LF";
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
