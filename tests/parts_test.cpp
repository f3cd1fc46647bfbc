// The first-branch reading of a text in parts, read at once: whatever lies
// across a part's start, the reports and what the text leaves open are
// those of one reading of the whole.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "on_every_path.h"
#include "part_threads.h"
#include "report_rows.h"
#include "in_turn.h"
#include "scan.h"
#include "scan_prototypes.h"
#include "std_threads.h"
#include "test_text.h"

namespace {

// Holds nothing itself. The base's SetUp puts the tested path in CurrentPath() and Reading takes
// it from there, so the reading in parts and the reading of the whole that a test compares run on
// the same path.
class Parts : public OnEveryPath {};
DECLEX_ON_EVERY_PATH(Parts);


// Refuses every thread: the caller's own reads every part.
class NoThreads final : public declex::ThreadStarter {
 public:
  // A null handle is the answer that no thread started. The task and its argument are dropped
  // uncalled, so the work is still to be done when this returns.
  void* Start(void (*)(void*), void*) override { return nullptr; }
  // Start gives out no handle, so there is nothing to wait for.
  void Join(void*) override {}
};

// Shows a report.
class Shown final : public declex::ReportConsumer {
 public:
  // Appends one line for each report, such as "3: int f(void) [1 | #ifdef X]" for a header in
  // group 1. The conditions are read through the pointer with no null check: a scan must hand over
  // a list, if an empty one, even when it does not read every branch.
  void OnReport(const declex::Report& report) override {
    text += std::to_string(report.line) + ": " + std::string(report.text);
    for (const declex::ConditionGroup& group : *report.conditions) {
      // The group's number and its opensFalse flag are part of the string, so two readings that
      // agree on the directives but differ in either of these still compare as different.
      text += " [" + std::to_string(group.id) + (group.opensFalse ? " false" : "");
      for (const std::string& directive : group.directives) text += " | " + directive;
      text += "]";
    }
    text += "\n";
  }
  // Grows in the order of the reports, so the order counts in a comparison too. Reading adds what
  // the scan returned at its end to the same string.
  std::string text;
};

// All that the reading gives, as one string.
std::string Reading(const std::string& text, declex::PartRunner* parts, std::size_t partSize, std::size_t limit = 0) {
  Shown shown;
  declex::ScanOptions options;
  options.parts.runner = parts;
  options.parts.partSize = partSize;
  options.parts.limit = limit;
  const declex::ScanEnd end = declex::ScanOn(CurrentPath(), text.c_str(), options, shown);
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

// Each case's text has places where a part may start ("}" alone on its
// line, then a word) inside or across what the reading carries over them.
TEST_P(Parts, WhatLiesAcrossAPartStartIsReadAsInTheWhole) {
  // Put after each copy of a case's text, it adds a "}" alone on its line with a word after it
  // wherever the next copy begins with one, so even a case with few such places offers several.
  const std::string function = "int f(void)\n{\n}\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"plain functions", "int a(void)\n{\n}\nint b(void) {\n}\n\n  int c(int x)\n{\n}\n"},
      {"a comment", "/*\nint a(void)\n{\n}\nint b(void) {\n}\n*/\nint c(void) {\n}\n"},
      {"a comment left open", "int a(void) {\n}\n/*\n}\nint b(void) {\n}\n"},
      {"a string", "char *s = \"\n}\nint a(void) {\n}\n\";\nint b(void) {\n}\n"},
      {"a character literal", "int c = '\n}\nint a(void) {\n}\n';\nint b(void) {\n}\n"},
      {"a body", "int a(void)\n{\n if (x)\n{\n}\nint b(void) {\n}\n}\nint c(void) {\n}\n"},
      {"a structure", "struct s {\n int a;\n}\nint b(void) {\n}\n;\nint c(void) {\n}\n"},
      {"an initializer", "int t[] = {\n1\n}\nint b(void) {\n}\n,2 };\nint c(void) {\n}\n"},
      {"an unmatched opening brace", "extern \"C\" {\nint a(void) {\n}\nint b(void) {\n}\n"},
      {"a brace left open", "int a(void) {\n}\nint b(void) {\n}\nstruct s {\n"},
      {"a stray closing brace, then one left open", "int a(void) {\n}\n}\nint b(void) {\n}\nstruct s {\n int x;\n"},
      {"a stray closing brace", "int a(void) {\n}\n}\nint b(void) {\n}\n}\nint c(void) {\n}\n"},
      {"a skipped branch", "#if 0\nint a(void) {\n}\nint b(void) {\n}\n#endif\nint c(void) {\n}\n"},
      {"a later branch", "#ifdef X\nint a(void) {\n}\nint b(void) {\n}\n#else\nint c(void) {\n}\n}\nint d(void) {\n}\n#endif\nint e(void) {\n}\n"},
      {"groups closed in a later part",
       "#ifdef X\n#ifdef Y\nint a(void) {\n}\nint b(void) {\n}\n#endif\n}\nint c(void) {\n}\n#else\nint d(void) {\n}\n#endif\nint e(void) {\n}\n"},
      {"an else with no group", "int a(void) {\n}\nint x;\n#else\nint b(void) {\n}\n#endif\nint c(void) {\n}\n"},
      {"an old-style header", "int a(x)\nint x;\n{\n}\nint b(y) int y; {\n}\nint c(void) {\n}\n"},
      {"an old-style header across a spliced line comment",
       "int a(x, y) int x; // \\\n}\nint y;\n{\n}\nint b(void) {\n}\n"},
      {"a macro call that an empty line ends", "CALL(x)\n\n}\nint a(void) {\n}\nint b(void) {\n}\n"},
      {"a directive", "#define A \\\n}\nint a(void) {\n}\nint b(void) {\n}\n"},
      {"a spliced line", "int a(void) \\\n}\nint b(void) {\n}\nint c(void) {\n}\n"},
      {"comments and directives before the next function",
       "int a(void) {\n}\n/* c */\n// d\n#define X \\\n * Y\n#endif\nint b(void) {\n}\n/* e */ int c(void) {\n}\n"},
      {"a star after a comment or a directive", "int a(void) {\n}\n/* c */ * x\nint b(void) {\n}\n#define X\n* y\nint c(void) {\n}\n"},
      {"a star in a skipped branch", "int a(void) {\n}\n#if 0\nint z;\n#endif\n * x\nint b(void) {\n}\n"},
      {"groups opened before the next function",
       "int a(void) {\n}\n#ifdef A\n#if B\nint b(void) {\n}\n#else\n * x\n#endif\n#endif\nint c(void) {\n}\n#if 00\nint d;\n#endif\n"},
      {"a star after the brace", "int a(void) {\n}\n* x\nint b(void) {\n}\nint c(void) {\n}\n"},
      {"a body left open", "int a(void) {\n}\nint b(void) {\n}\nint c(void) {\n"},
      {"CR LF lines", "int a(void)\r\n{\r\n}\r\nint b(void) {\r\n}\r\n\r\nint c(void) {\r\n}\r\n"},
  };
  // One runner serves all the cases, so its counters at the end cover the whole table.
  InTurn inTurn;
  for (const Case& c : cases) {
    // Repeated, so that each kind of part start is met at every offset.
    std::string text;
    for (int i = 0; i < 6; ++i) text += c.text + function;
    const std::string whole = Reading(text, nullptr, 0);
    // Each size moves the places where a part is asked to start, so over the forty sizes the
    // starts meet different constructs of the same text. A size of 1 asks for as many parts as the
    // text has places for.
    for (std::size_t partSize = 1; partSize <= 40; ++partSize) {
      // An assertion that ends the test at the first difference: the message names the case and
      // the part size, and shows the input once instead of up to forty times.
      ASSERT_EQ(Reading(text, &inTurn, partSize), whole) << c.name << ", parts of " << partSize << ": input "
                                                          << CNotation(text);
    }
  }
  // The model is read in one go: it is what the parts are checked against.
  if (CurrentPath() != declex::BulkPath::kModel) {
    // Without this the comparisons would also hold if the scanner read each text as one part. The
    // average must be above two: 100 runs need at least 201 parts.
    EXPECT_GT(inTurn.parts, inTurn.runs * 2);
  }
}

// Told where the text's NUL lies at the latest, the parts look for it
// themselves: wherever it lies, the text ends there, in both readings.
TEST_P(Parts, TheTextEndsAtItsFirstNulWhereverItLies) {
  std::string text = "#ifndef G\n";
  for (int i = 0; i < 40; ++i) {
    text += "int v" + std::to_string(i) + ";\nint f" + std::to_string(i) + "(void)\n{\n /* c */\n}\n";
  }
  text += "#endif\n";
  InTurn inTurn;
  for (std::size_t nul = 0; nul <= text.size(); nul += 7) {
    std::string bytes = text;
    bytes.insert(nul, 1, '\0');
    bytes += "int after(void)\n{\n}\n";
    const std::string whole = Reading(bytes, nullptr, 0, 0);
    for (const std::size_t partSize : {std::size_t{1}, std::size_t{16}, std::size_t{100}}) {
      ASSERT_EQ(Reading(bytes, &inTurn, partSize, bytes.size()), whole) << "NUL at " << nul << ", parts of " << partSize;
    }
  }
}

// A long text on threads, and with no thread to be had, reads as in one go.
TEST_P(Parts, ThreadsReadALongTextAsOneReading) {
  std::string text = "#ifndef G\n";
  for (int i = 0; i < 20000; ++i) {
    text += "/* " + std::to_string(i) + " */\nstatic int v" + std::to_string(i) + ";\nstatic int f" + std::to_string(i) +
            "(int a,\n  char *b)\n{\n";
    text += i % 7 == 0 ? "#if 0\n}\nint no(void) {\n#endif\n" : " return a;\n";
    text += "}\n";
    if (i % 1000 == 0) text += "#ifdef X" + std::to_string(i) + "\n";
    if (i % 1000 == 500) text += "#else\nint alternative(void) {\n}\n#endif\n";
  }
  text += "#endif\n";
  StdThreads threads;
  declex::PartThreads eight(threads, 8);
  NoThreads none;
  declex::PartThreads refused(none, 8);
  const std::string whole = Reading(text, nullptr, 0, 0);
  EXPECT_EQ(Reading(text, &eight, 0, 0), whole);
  EXPECT_EQ(Reading(text, &eight, 4096, 0), whole);
  EXPECT_EQ(Reading(text, &eight, 0, text.size()), whole);
  EXPECT_EQ(Reading(text, &refused, 4096, 0), whole);
}

// The dialog's entry reads in parts as it reads in one go.
TEST(PartsForTheDialog, ScanPrototypesInPartsGivesTheSameCalls) {
  std::string text;
  // Three lines and about 21 bytes for each function make a text of some 1.2 million bytes.
  for (int i = 0; i < 60000; ++i) text += "int f" + std::to_string(i) + "(void)\n{\n}\n";
  StdThreads threads;
  declex::PartThreads four(threads, 4);
  Reports inParts;
  // Collect is a plain function without a context argument, so the list it fills is reached
  // through this shared pointer. It must be set before the scan, and is cleared after it because
  // inParts is local to the test.
  CollectedReports() = &inParts;
  ScanPrototypesInParts(text.c_str(), Collect, four);
  CollectedReports() = nullptr;
  // ScanForDialog sets and clears the same shared pointer, so it may run only after the scan in
  // parts is over.
  EXPECT_EQ(inParts, ScanForDialog(text));
}

}  // namespace
