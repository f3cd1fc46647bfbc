// The every-branch reading of a text in parts, read at once: whatever lies
// across a part's start, the reports, their conditions, the directives and
// what the text leaves open are those of one reading of the whole.
#include <gtest/gtest.h>

#include <string>

#include "on_every_path.h"
#include "part_threads.h"
#include "scan.h"
#include "std_threads.h"
#include "test_text.h"

namespace {

// Reading passes CurrentPath() to the scan, so the whole reading and the readings in parts that a
// test compares are made on the same path.
class EveryParts : public OnEveryPath {};
DECLEX_ON_EVERY_PATH(EveryParts);

// Runs the tasks on the calling thread in index order. With no threads involved, a difference from
// the whole reading comes from the division into parts and not from timing, and it repeats on each
// run.
class InTurn final : public declex::PartRunner {
 public:
  void RunAll(std::size_t count, void (*task)(void*, std::size_t), void* context) override {
    for (std::size_t i = 0; i < count; ++i) task(context, i);
  }
  // The scan is told of four threads although RunAll starts none, so it sees a runner that claims
  // to work in parallel.
  std::size_t Threads() const override { return 4; }
};

// Flattens the reports into one string, a line for each, in the form "LINE: TEXT [ID false |
// DIRECTIVE | DIRECTIVE]", with one bracket for each condition group. Comparing two such strings
// checks order, line numbers and conditions together, and a failure prints both readings.
class Shown final : public declex::ReportConsumer {
 public:
  void OnReport(const declex::Report& report) override {
    text += std::to_string(report.line) + ": " + std::string(report.text);
    // The pointer is followed unchecked, so this consumer needs reports that carry conditions.
    // Reading sets everyBranch for that.
    for (const declex::ConditionGroup& group : *report.conditions) {
      text += " [" + std::to_string(group.id) + (group.opensFalse ? " false" : "");
      for (const std::string& directive : group.directives) text += " | " + directive;
      text += "]";
    }
    text += "\n";
  }
  std::string text;
};

// All that the reading gives, as one string.
std::string Reading(const std::string& text, declex::PartRunner* parts, std::size_t partSize,
                    std::size_t limit = 0) {
  // The reports come first, in the order they are delivered, and what ScanOn returns is appended
  // after them. A null runner gives the reading in one go that the tests use as their reference.
  Shown shown;
  declex::ScanOptions options;
  options.everyBranch = true;
  options.parts.runner = parts;
  options.parts.partSize = partSize;
  options.parts.limit = limit;
  const declex::ScanEnd end = declex::ScanOn(CurrentPath(), text.c_str(), options, shown);
  // Start and end are positions in the text, so a position counted from a part's own start instead
  // of the whole text's would show here even where the reports agree.
  for (const declex::DirectiveAt& directive : end.directives) {
    shown.text += "directive " + std::to_string(static_cast<int>(directive.kind)) + " of " +
                  std::to_string(directive.group) + " at " + std::to_string(directive.start) + "-" +
                  std::to_string(directive.end) + "\n";
  }
  for (const std::int32_t line : end.tooManyAlternatives) shown.text += "too many at " + std::to_string(line) + "\n";
  for (const declex::OpenAtEnd& open : end.open) {
    shown.text += "open " + std::to_string(static_cast<int>(open.construct)) + "@" + std::to_string(open.line) + "\n";
  }
  return shown.text;
}

// Each case's text has places where a part may start (a semicolon that ends
// a line, then a declaration) inside or across what the reading carries.
TEST_P(EveryParts, WhatLiesAcrossAPartStartIsReadAsInTheWhole) {
  struct Case {
    const char* name;
    std::string text;
  };
  // As an example, in "a semicolon in a comment" a part that starts after "x;" begins inside the
  // comment. Read by itself it would report f, which the whole reading takes as comment text.
  const Case cases[] = {
      {"declarations and functions", "int a;\nint f(void) {\n}\nint b;\n\nint g(int x)\n{\n}\n"},
      {"a group around all", "#ifndef G\n#define G\nint a;\nint f(void) {\n}\nint b;\n#endif\n"},
      {"a group that closes", "#ifdef X\nint a;\nint f(void) {\n}\nint b;\n#endif\nint c;\nint g(void) {\n}\n"},
      {"a later branch", "#ifdef X\nint a;\nint f(void) {\n}\n#else\nint b;\nint g(void) {\n}\nint c;\n#endif\nint d;\n"},
      {"an elif and nested groups",
       "#if A\nint a;\n#ifdef B\nint b;\nint f(void) {\n}\n#endif\nint c;\n#elif C\nint d;\nint g(void) {\n}\n#endif\nint e;\n"},
      {"if 0", "#if 0\nint a;\nint f(void) {\n}\nint b;\n#else\nint c;\nint g(void) {\n}\n#endif\nint d;\n"},
      {"a header across a group",
       "int a;\nint\n#ifdef X\nf(int x)\n#else\nf(long x)\n#endif\n{\n}\nint b;\nint g(int y\n#ifdef Y\n, int z\n#endif\n) {\n}\nint c;\n"},
      {"a group of blanks and comments", "int a;\n#ifdef X\n  \n /* c */\n#endif\nint b;\nint f(void) {\n}\nint c;\n"},
      {"a semicolon in a comment", "/* x;\nint a;\nint f(void) {\n} */\nint b;\n// y;\nint c;\n"},
      {"a semicolon in a directive", "#define X 1;\nint a;\n#define Y \\\n 2;\nint b;\nint f(void) {\n}\n"},
      {"a semicolon in a string", "char *s = \"a;\nint a;\nint f(void) {\n}\";\nint b;\n"},
      {"a semicolon in a body", "int f(void) {\nx;\nint a;\n}\nint b;\n"},
      {"a body with a group", "int f(void) {\n#ifdef X\n x;\n#endif\n}\nint a;\nint b;\n"},
      {"a group opened in a body", "int f(void) {\n#ifdef X\n}\nint a;\n#else\n}\nint b;\n#endif\nint c;\n"},
      {"an old-style header", "int f(x)\nint x;\n{\n}\nint a;\nint g(y) int y; {\n}\nint b;\n"},
      {"a structure", "struct s {\nint a;\nint b;\n};\nint c;\n"},
      {"a group left open", "int a;\n#ifdef X\nint b;\nint f(void) {\n}\nint c;\n"},
      {"stray directives", "int a;\n#endif\nint b;\n#else\nint c;\nint f(void) {\n}\n"},
      {"a star after a group", "int a;\n#ifdef X\nint b;\n#endif\n* c;\nint d;\n"},
      {"groups closed one after another",
       "#ifdef A\nint a;\n#ifdef B\nint b;\n#endif\nint c;\n#endif\n#ifdef C\nint d;\n#endif\nint e;\n"},
      {"a group right after one closed", "#ifdef A\nint a;\nint f(void) {\n}\n#endif\n#ifdef B\nint b;\n#endif\nint c;\n"},
      {"a header across the end of a group", "#ifdef A\nint a;\nint\n#endif\nf(void) {\n}\nint b;\n"},
      {"a header from the end of a group", "#ifdef A\nint a;\n#endif\nint f(void) {\n}\nint b;\n"},
      {"alternatives left open at a group's start",
       "#ifdef A\nint a;\n#endif\nint\n#ifdef B\nf(int x)\n#else\nf(long x)\n#endif\n#ifdef C\n{\n}\n#endif\nint b;\n"},
      {"CR LF lines", "#ifndef G\r\nint a;\r\nint f(void)\r\n{\r\n}\r\nint b;\r\n#endif\r\n"},
  };
  InTurn inTurn;
  for (const Case& c : cases) {
    std::string text;
    // Six copies put the same construct at different distances from the part starts, and the
    // numbered lines between them add further places to start. In a case that leaves a group open,
    // the later copies lie inside the groups of the earlier ones, so the nesting reaches six.
    for (int i = 0; i < 6; ++i) text += c.text + "int x" + std::to_string(i) + ";\nint h" + std::to_string(i) + "(void) {\n}\n";
    // The expected value is the unsplit reading and not a written listing. The test proves that
    // both agree, while other tests check what a reading should contain.
    const std::string whole = Reading(text, nullptr, 0);
    // Forty sizes move the divisions through the text step by step, so that they meet the
    // construct at many different points.
    for (std::size_t partSize = 1; partSize <= 40; ++partSize) {
      ASSERT_EQ(Reading(text, &inTurn, partSize), whole) << c.name << ", parts of " << partSize << ": input "
                                                          << CNotation(text);
    }
    // Wrapped in a group as much of a file often is: the parts then assume one around them.
    const std::string wrapped = "#ifndef W\n" + text + "#endif\n";
    // The wrapped text needs its own reference, since line numbers move by one and W joins the
    // conditions. The wrapper also pairs differently in unbalanced cases: with "a group left open"
    // the last #endif closes the sixth X, and W stays open with the other five.
    const std::string wrappedWhole = Reading(wrapped, nullptr, 0);
    for (std::size_t partSize = 1; partSize <= 40; ++partSize) {
      ASSERT_EQ(Reading(wrapped, &inTurn, partSize), wrappedWhole)
          << c.name << ", wrapped, parts of " << partSize << ": input " << CNotation(wrapped);
    }
  }
}

// The NUL ends the text wherever it lies, when the parts look for it themselves.
TEST_P(EveryParts, TheTextEndsAtItsFirstNulWhereverItLies) {
  std::string text = "#ifndef G\n";
  for (int i = 0; i < 30; ++i) text += "int v" + std::to_string(i) + ";\nint f" + std::to_string(i) + "(void)\n{\n}\n";
  text += "#endif\n";
  InTurn inTurn;
  // Position 0 makes the text empty, and the last positions lie at or near the end of the closing
  // #endif. Steps of 7 put the NUL inside names, directives and bodies as well as between lines.
  for (std::size_t nul = 0; nul <= text.size(); nul += 7) {
    std::string bytes = text;
    bytes.insert(nul, 1, '\0');
    // Gives a part something to find if it reads on past the NUL.
    bytes += "int after(void)\n{\n}\n";
    const std::string whole = Reading(bytes, nullptr, 0);
    for (const std::size_t partSize : {std::size_t{1}, std::size_t{16}, std::size_t{100}}) {
      // The limit counts the bytes behind the NUL too, so it bounds the search for the end and is
      // not the length of the text.
      ASSERT_EQ(Reading(bytes, &inTurn, partSize, bytes.size()), whole) << "NUL at " << nul << ", parts of " << partSize;
    }
  }
}

// A long text on threads reads as in one go.
TEST_P(EveryParts, ThreadsReadALongTextAsOneReading) {
  std::string text = "#ifndef G\n";
  // Each round adds eight lines, about 160,000 in total, with two alternative headers that share
  // one body. A division can therefore fall between a header and the brace that completes it.
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    text += "static int v" + n + ";\n#ifdef A" + n + "\nint f" + n + "(int x)\n#else\nint f" + n + "(long x)\n#endif\n{\n}\n";
  }
  text += "#endif\n";
  const std::string whole = Reading(text, nullptr, 0);
  // Declared before threads, which is built on it, and so destroyed after it.
  StdThreads starter;
  declex::PartThreads threads(starter, 8);
  EXPECT_EQ(Reading(text, &threads, 0), whole);
  // Here the limit is the exact length of the text, whereas the call above leaves it at 0.
  EXPECT_EQ(Reading(text, &threads, 0, text.size()), whole);
}

}  // namespace
