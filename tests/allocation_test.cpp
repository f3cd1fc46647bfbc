// Memory that the scanner cannot have is one state: whichever of its
// allocations fails, the reading ends at once and says so (outOfMemory),
// and what it gave before is what the whole reading gives up to there;
// it never crashes and never reads on in another way. Each text is read
// with its Nth allocation failing, for every N, in both readings, in one
// go and in parts, on every path.
#include <gtest/gtest.h>

#include <string>

#include "memory.h"
#include "on_every_path.h"
#include "in_turn.h"
#include "scan.h"
#include "test_text.h"

namespace {

class Allocation : public OnEveryPath {};
DECLEX_ON_EVERY_PATH(Allocation);

class Shown final : public declex::ReportConsumer {
 public:
  void OnReport(const declex::Report& report) override {
    text += std::to_string(report.line) + ": " + std::string(report.text);
    for (const declex::ConditionGroup& group : *report.conditions) {
      text += " [" + std::to_string(group.id);
      for (const std::string& directive : group.directives) text += "|" + directive;
      text += "]";
    }
    text += "\n";
  }
  std::string text;
};

struct Reading {
  std::string reports;
  std::string end;  // what is left open, the directives, the crowded headers
  bool outOfMemory;
  std::size_t allocations;
};

// Counts the allocations of a reading that none fails.
constexpr std::size_t kNone = declex::memory::kNever - 1;

Reading Read(const std::string& text, bool everyBranch, bool inParts, std::size_t failAfter,
             const declex::Definitions* definitions = nullptr, bool variables = false) {
  InTurn inTurn;
  declex::ScanOptions options;
  options.everyBranch = everyBranch;
  options.variables = variables;
  options.definitions = definitions;
  if (inParts) {
    options.parts.runner = &inTurn;
    options.parts.partSize = 64;
  }
  Shown shown;
  declex::memory::FailAllocationAfter(failAfter);
  const declex::ScanEnd end = declex::ScanOn(CurrentPath(), text.c_str(), options, shown);
  const std::size_t made = declex::memory::AllocationsMade();
  declex::memory::FailAllocationAfter(declex::memory::kNever);
  std::string rest;
  for (const declex::OpenAtEnd& open : end.open) rest += "open " + std::to_string(open.line) + "\n";
  for (const declex::DirectiveAt& directive : end.directives) rest += "directive " + std::to_string(directive.group) + "\n";
  for (const std::int32_t line : end.tooManyAlternatives) rest += "crowded " + std::to_string(line) + "\n";
  for (const std::int32_t line : end.untaggedVariables) rest += "untagged " + std::to_string(line) + "\n";
  return {shown.text, rest, end.outOfMemory, made};
}

TEST_P(Allocation, EveryFailedAllocationEndsTheReadingAndSaysSo) {
  std::string seventeen = "int f(void";
  for (int i = 0; i < 5; ++i) seventeen += "\n#ifdef A" + std::to_string(i) + "\n, int a" + std::to_string(i) + "\n#endif";
  seventeen += "\n)\n{\n}\n";
  std::string nested;
  for (int i = 0; i < 40; ++i) nested += "#ifdef A" + std::to_string(i) + "\nint a" + std::to_string(i) + "(void) {}\n#else\n";
  nested += "int z(void) {}\n";
  for (int i = 0; i < 40; ++i) nested += "#endif\n";
  const std::string texts[] = {
      "int f(void) { return 0; }\nstatic int g(int a, char *b)\n{\n}\n",
      "#ifdef _WIN32\nstatic unsigned __stdcall thr(void *p)\n#else\nstatic void *thr(void *p)\n#endif\n{ return 0; }\n",
      "int f(int a\n#ifdef X\n, int x\n#ifdef Y\n, int y\n#endif\n#endif\n)\n{\n}\nint g(a, b) int a; char b; {\n}\n",
      "#if A\nint a;\nint f(void)\n#elif B\nint f(int b)\n#else\n#if C\nint c(void) {}\n#endif\nint f(long c)\n#endif\n{\n}\n",
      "#ifdef O\nint b;\nM(x)\n\nint f(int a\n#ifdef X\n, int x\n#endif\n)\n{\n}\n#endif\n" + std::string(700, 'y') + "(void) {}\n",
      seventeen,
      nested,
      "#if\n#else\nc#if\n{}\n#endif\n(){",
      // An old-style text kept whole, then more than its block holds.
      "#ifdef A\nint g(a, b) int a; " + std::string(700, 'x') + ";\n#endif\n{\n}\n",
      // Definitions of objects that braces cut, inside groups.
      "struct s {\n#ifdef A\n int a;\n#else\n long b;\n#endif\n} v = {\n1 }, w;\nstruct { int c; } u;\n"
      "#ifdef B\nint t[] = {1}, *p\n#endif\n;\n#define P static\nP int q;\nint f(void) {}\n",
  };
  // Names given, which decide some of the groups above.
  declex::Definitions given;
  given.Define("A1", {1, false});
  given.Undefine("B");
  given.Define("X", {1, false});
  given.Undefine("A3");
  for (const std::string& text : texts) {
    for (const bool everyBranch : {false, true}) {
      // In one go, in parts, in one go with the names given, and in parts with the variables.
      for (const int mode : {0, 1, 2, 3}) {
        const bool inParts = mode == 1 || mode == 3;
        const declex::Definitions* const definitions = mode == 2 ? &given : nullptr;
        const bool variables = mode == 3;
        const Reading whole = Read(text, everyBranch, inParts, kNone, definitions, variables);
        ASSERT_FALSE(whole.outOfMemory);
        ASSERT_GT(whole.allocations, 0u);
        for (std::size_t n = 0; n < whole.allocations; ++n) {
          const Reading failed = Read(text, everyBranch, inParts, n, definitions, variables);
          // The whole listing, or what it gave up to where it ended.
          const bool same = !failed.outOfMemory && failed.reports == whole.reports && failed.end == whole.end;
          const bool cut = failed.outOfMemory && whole.reports.compare(0, failed.reports.size(), failed.reports) == 0;
          EXPECT_TRUE(same || cut)
              << (everyBranch ? "every branch" : "first branch") << (inParts ? ", in parts" : "")
              << (definitions != nullptr ? ", names given" : "") << (variables ? ", variables" : "")
              << ", allocation " << n << " of " << whole.allocations << " failing: input " << CNotation(text);
        }
      }
    }
  }
}

}  // namespace
