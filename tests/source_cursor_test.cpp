/*
 * Checks how a cursor walks a byte buffer: '\r' is skipped, and reaching the end changes neither
 * current nor previous. ReadAll restarts the cursor it is given and drains it, so a test can then
 * inspect the final state. The last test steps by hand instead, to see the state before the first
 * character.
 */
#include "source_cursor.h"

#include <gtest/gtest.h>

#include <string>

#include "test_text.h"

namespace {

// Everything NextChar yields for a text, until it first returns false.
std::string ReadAll(const std::string& text, SourceCursor& cursor) {
  StartCursor(cursor, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string read;
  while (NextChar(cursor)) read += static_cast<char>(cursor.current);
  return read;
}

TEST(SourceCursor, CarriageReturnsAreInvisible) {
  // The long row would exhaust the stack if skipping recursed once per '\r'.
  const struct {
    std::string text;
    std::string read;
  } rows[] = {
      {"a\r\nb", "a\nb"},
      {"a\r", "a"},
      {"\r\r\r", ""},
      {"", ""},
      {"x" + std::string(1000000, '\r') + "y", "xy"},
  };
  for (const auto& row : rows) {
    SourceCursor cursor;
    EXPECT_EQ(ReadAll(row.text, cursor), row.read) << CNotation(row.text);
  }
}

TEST(SourceCursor, TheEndLeavesTheCursorAsItWas) {
  SourceCursor cursor;
  EXPECT_EQ(ReadAll("ab\r", cursor), "ab");
  EXPECT_EQ(cursor.current, 'b');
  EXPECT_EQ(cursor.previous, 'a');
  EXPECT_FALSE(NextChar(cursor));
  EXPECT_EQ(cursor.current, 'b');
  EXPECT_EQ(cursor.previous, 'a');
  // The trailing '\r' is consumed though never yielded, so position is 3, not 2.
  EXPECT_EQ(cursor.position, cursor.length);
}

TEST(SourceCursor, StartsWithBlanks) {
  SourceCursor cursor;
  StartCursor(cursor, reinterpret_cast<const unsigned char*>("x"), 1);
  EXPECT_EQ(cursor.current, ' ');
  EXPECT_EQ(cursor.previous, ' ');
  ASSERT_TRUE(NextChar(cursor));
  // The first step moves the starting blank into previous.
  EXPECT_EQ(cursor.previous, ' ');
  EXPECT_EQ(cursor.current, 'x');
  EXPECT_EQ(cursor.line, 0);
}

}  // namespace
