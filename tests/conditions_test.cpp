/*
 * Tests how function prototypes are listed under the preprocessor conditions they stand in.
 * Hand-built reports go through Check and Compose into a ConditionalListing, whose written text is
 * compared with an expected string; ListingOf does the same with reports from a real scan. The
 * random test has no expected strings: Report and Live both walk one tree of groups, and
 * Preprocess, run on the listing, must agree with Live under each setting of four macros. The last
 * test adds given names and compares two readings of one source. A text's reports are added before
 * its EndText, and Write comes last.
 */
#include "conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "on_every_path.h"
#include "test_text.h"

namespace {

using declex::ConditionGroup;

// One report as the scanner gives it: the open groups at its brace and the
// prototype line that the command makes of it.
struct Row {
  // Outermost group first. Each group carries its directives from the opening one up to the branch
  // that the report stands in, so a report in the second branch of "#if A" / "#elif B" has both
  // lines, and the last one names its own branch.
  std::vector<ConditionGroup> conditions;
  std::string line;
};

// One scanned source. Group ids need to be unique only within it.
struct Text {
  std::vector<Row> reports;
  // Compose only tests this against zero: any other value makes it end the text with kGuardText
  // and kGuardDirectives, which describe group 1. A case that sets it must therefore give its
  // guard group the id 1.
  std::uint32_t includeGuard = 0;
};

// A group as the scanner reports it; one that "#if 0" opens is marked so.
ConditionGroup G(std::uint32_t id, std::vector<std::string> directives) {
  // An empty directive list is allowed, since Report starts a group that way and adds the lines
  // later. The mark is worked out here once, from the first directive as passed in.
  ConditionGroup group;
  group.id = id;
  std::string opening = directives.empty() ? "" : directives.front();
  // With the blanks gone, "# if 0" and "#if 0" both become "#if0". "#if 00" becomes "#if00" and
  // "#if 0 + X" becomes "#if0+X", so the whole-string comparison below leaves those two unmarked.
  opening.erase(std::remove(opening.begin(), opening.end(), ' '), opening.end());
  group.opensFalse = opening == "#if0";
  // The move comes last because the opening directive is read from the same vector above.
  group.directives = std::move(directives);
  return group;
}

// A text whose first group is its include guard, and the directives that
// the scan reads in it.
const char kGuardText[] = "#ifndef A_H\n#define A_H\n#endif\n";
// The last two numbers are offsets into kGuardText, end exclusive and newline included: "#ifndef
// A_H" and its newline take 0 to 12, the define 12 to 24, the "#endif" 24 to 31. A change to the
// text needs new offsets here. The open and close entries share the number 1, the id of the guard
// group in the cases; the define has 0.
const std::vector<declex::DirectiveAt> kGuardDirectives = {
    {declex::Directive::kOpen, 1, 0, 12}, {declex::Directive::kOther, 0, 12, 24}, {declex::Directive::kClose, 1, 24, 31}};

// Plays the part of the scanner for texts made by hand and returns the whole listing as one
// string. The texts are fed to one listing in order, so the cases can also test what happens at
// the border between two texts.
std::string Compose(const std::vector<Text>& texts, const std::string& eol = "\n") {
  ConditionalListing listing;
  for (const Text& text : texts) {
    for (const Row& row : text.reports) {
      declex::Report report;
      report.text = row.line;
      // Points into the caller's row, which outlives both the listing and the Write below.
      report.conditions = &row.conditions;
      listing.Add(report, row.line);
    }
    // Every text is ended, also one with no reports, because the ids start again in the next one.
    // Without a guard the end has no directives and the text is empty.
    declex::ScanEnd end;
    if (text.includeGuard != 0) end.directives = kGuardDirectives;
    listing.EndText(text.includeGuard != 0 ? kGuardText : "", end);
  }
  MemorySink sink;
  // EXPECT and not ASSERT: a fatal assertion returns with no value, which a function returning a
  // string can't do.
  EXPECT_TRUE(listing.Write(sink, eol));
  // Built from pointer and size, so the sink's bytes need no terminating zero.
  return std::string(sink.data(), sink.size());
}

// In the tables below the braces after the name are, from the outside in, the list of texts, a
// text, its reports, a report and that report's open groups. An empty innermost pair is thus a
// line under no condition.
struct Case {
  const char* name;
  std::vector<Text> texts;
  std::string listing;
};

// A failed case doesn't stop the others; its name is printed with the difference.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Compose(c.texts), c.listing) << c.name;
}

// The listing has to join reports into groups by id and write each directive once. In the elif
// chain the report for b repeats "#if A", which is already written, so only "#elif B" is new. A
// gap is filled from the same data: a first report with three directives gives all three lines,
// the first two with nothing under them. When the id changes, the group is closed, even if the
// next one opens with the same text, as groups 1 and 2 with "#ifdef X" show.
TEST(ConditionalListing, BranchesAndChains) {
  Check({
      {"no condition",
       {{{{{}, "int f(void);"}, {{}, "int g(void);"}}}},
       "int f(void);\nint g(void);\n"},
      {"one branch",
       {{{{{}, "int a(void);"}, {{G(1, {"#ifdef X"})}, "int f(void);"}, {{}, "int z(void);"}}}},
       "int a(void);\n#ifdef X\nint f(void);\n#endif\nint z(void);\n"},
      // "#ifdef X / int f(void) { / #else / int f(int a) { / #endif / ... }"
      {"unbalanced branches, each opening the body",
       {{{{{G(1, {"#ifdef X"})}, "int f(void);"},
          {{G(1, {"#ifdef X", "#else"})}, "int f(int a);"}}}},
       "#ifdef X\nint f(void);\n#else\nint f(int a);\n#endif\n"},
      {"an elif chain",
       {{{{{G(1, {"#if A"})}, "int a(void);"},
          {{G(1, {"#if A", "#elif B"})}, "int b(void);"},
          {{G(1, {"#if A", "#elif B", "#elif C"})}, "int c(void);"},
          {{G(1, {"#if A", "#elif B", "#elif C", "#else"})}, "int d(void);"}}}},
       "#if A\nint a(void);\n#elif B\nint b(void);\n#elif C\nint c(void);\n#else\nint "
       "d(void);\n#endif\n"},
      {"empty branches before a full one keep their directives",
       {{{{{G(1, {"#if A", "#elif B", "#elif C"})}, "int c(void);"}}}},
       "#if A\n#elif B\n#elif C\nint c(void);\n#endif\n"},
      {"empty branches after the last full one are not known, and not needed",
       {{{{{G(1, {"#if A"})}, "int a(void);"}}}},
       "#if A\nint a(void);\n#endif\n"},
      {"two groups one after the other stay apart",
       {{{{{G(1, {"#ifdef X"})}, "int f(void);"}, {{G(2, {"#ifdef X"})}, "int g(void);"}}}},
       "#ifdef X\nint f(void);\n#endif\n#ifdef X\nint g(void);\n#endif\n"},
  });
}

// Once the "#if 0" branch is dropped, the next directive has to open the group. "#elif B" turns
// into "#if B" and "#elifdef X" into "#ifdef X", with the spacing kept, so "# elif B" gives "# if
// B". If an "#else" follows instead, no directive is left and its lines stand bare. This holds for
// the opening line alone: "#elif 0" is written like other conditions.
TEST(ConditionalListing, IfZeroIsLeftOut) {
  Check({
      {"if 0 with else: the else stands with no condition",
       {{{{{G(1, {"#if 0", "#else"})}, "int f(void);"}}}},
       "int f(void);\n"},
      {"if 0 then elif: the elif opens the group",
       {{{{{G(1, {"#if 0", "#elif B"})}, "int b(void);"},
          {{G(1, {"#if 0", "#elif B", "#else"})}, "int c(void);"}}}},
       "#if B\nint b(void);\n#else\nint c(void);\n#endif\n"},
      {"an empty elif after if 0 opens the group all the same",
       {{{{{G(1, {"#if 0", "#elif B", "#elif C"})}, "int c(void);"}}}},
       "#if B\n#elif C\nint c(void);\n#endif\n"},
      {"the directive's own spelling is kept",
       {{{{{G(1, {"# if 0", "# elif B"})}, "int b(void);"}}},
        {{{{G(1, {"#if 0", "#elifdef X"})}, "int x(void);"}}},
        {{{{G(1, {"#if 0", "#elifndef Y"})}, "int y(void);"}}}},
       "# if B\nint b(void);\n#endif\n#ifdef X\nint x(void);\n#endif\n#ifndef Y\nint "
       "y(void);\n#endif\n"},
      {"what stands in an if 0 branch is never written",
       {{{{{G(1, {"#if 0"})}, "int old(void);"},
          {{G(2, {"#ifdef X"}), G(3, {"#if 0"})}, "int older(void);"},
          {{}, "int f(void);"}}}},
       "int f(void);\n"},
      {"an elif 0 is an ordinary condition",
       {{{{{G(1, {"#if A", "#elif 0"})}, "int b(void);"}}}},
       "#if A\n#elif 0\nint b(void);\n#endif\n"},
      {"not a zero alone",
       {{{{{G(1, {"#if 00"})}, "int a(void);"}, {{G(2, {"#if 0 + X"})}, "int b(void);"}}}},
       "#if 00\nint a(void);\n#endif\n#if 0 + X\nint b(void);\n#endif\n"},
  });
}

// A group may be folded into one copy only if it has an "#else" and all its branches give the same
// lines in the same order. Without the "#else", "#ifdef X" / "#elif Y" yields nothing when neither
// name is defined, and a bare line would be wrong there. An empty first branch blocks folding for
// the same reason: under A the source gives no line. Blanks before the closing semicolon are
// ignored in the comparison, while a doubled blank between parameters counts as a difference.
TEST(ConditionalListing, IdenticalBranchesAreWrittenOnce) {
  Check({
      // "int f(void)\n#ifdef X\n{\n#else\n{\n#endif": the header before the
      // group is reported in each branch.
      {"a header before a group",
       {{{{{G(1, {"#ifdef X"})}, "int f(void);"},
          {{G(1, {"#ifdef X", "#else"})}, "int f(void);"}}}},
       "int f(void);\n"},
      {"trailing blanks do not count; the first branch's line is written",
       {{{{{G(1, {"#ifdef X"})}, "int f(void) ;"},
          {{G(1, {"#ifdef X", "#elif Y"})}, "int f(void)\t;"},
          {{G(1, {"#ifdef X", "#elif Y", "#else"})}, "int f(void);"}}}},
       "int f(void) ;\n"},
      {"blanks elsewhere do",
       {{{{{G(1, {"#ifdef X"})}, "int f(int a);"},
          {{G(1, {"#ifdef X", "#else"})}, "int f(int  a);"}}}},
       "#ifdef X\nint f(int a);\n#else\nint f(int  a);\n#endif\n"},
      {"no else: a configuration may define none of them",
       {{{{{G(1, {"#ifdef X"})}, "int f(void);"},
          {{G(1, {"#ifdef X", "#elif Y"})}, "int f(void);"}}}},
       "#ifdef X\nint f(void);\n#elif Y\nint f(void);\n#endif\n"},
      {"an empty branch differs",
       {{{{{G(1, {"#if A", "#elif B"})}, "int f(void);"},
          {{G(1, {"#if A", "#elif B", "#else"})}, "int f(void);"}}}},
       "#if A\n#elif B\nint f(void);\n#else\nint f(void);\n#endif\n"},
      {"an if 0 branch does not count",
       {{{{{G(1, {"#if 0", "#elif B"})}, "int f(void);"},
          {{G(1, {"#if 0", "#elif B", "#else"})}, "int f(void);"}}}},
       "int f(void);\n"},
      {"several lines, in the same order",
       {{{{{G(1, {"#ifdef X"})}, "int f(void);"},
          {{G(1, {"#ifdef X"})}, "int g(void);"},
          {{G(1, {"#ifdef X", "#else"})}, "int g(void);"},
          {{G(1, {"#ifdef X", "#else"})}, "int f(void);"}}}},
       "#ifdef X\nint f(void);\nint g(void);\n#else\nint g(void);\nint f(void);\n#endif\n"},
  });
}

// Inner groups have to be settled before outer ones are compared. In the fourth case both branches
// of A hold "#ifdef B" around g, as groups 2 and 3; their written text is equal, so the outer
// group goes and one "#ifdef B" stays. In the second case the inner group gives nothing, yet
// "#ifdef A" must be written, since the "#else" after it needs an opening line.
TEST(ConditionalListing, NestedGroups) {
  // Stands for the first branch of group 1. Rows in its second branch spell the group out with
  // "#else" added and the same id, which is what ties the two together.
  const ConditionGroup a = G(1, {"#ifdef A"});
  Check({
      {"nest as in the source",
       {{{{{a}, "int f(void);"},
          {{a, G(2, {"#if B"})}, "int g(void);"},
          {{a, G(2, {"#if B", "#else"})}, "int h(void);"},
          {{a}, "int i(void);"},
          {{G(1, {"#ifdef A", "#else"})}, "int j(void);"}}}},
       "#ifdef A\nint f(void);\n#if B\nint g(void);\n#else\nint h(void);\n#endif\nint i(void);\n"
       "#else\nint j(void);\n#endif\n"},
      {"a nested group that gives nothing leaves its branch empty",
       {{{{{a, G(2, {"#if 0"})}, "int old(void);"},
          {{G(1, {"#ifdef A", "#else"})}, "int j(void);"}}}},
       "#ifdef A\n#else\nint j(void);\n#endif\n"},
      {"a nested group with identical branches",
       {{{{{a, G(2, {"#ifdef B"})}, "int g(void);"},
          {{a, G(2, {"#ifdef B", "#else"})}, "int g(void);"}}}},
       "#ifdef A\nint g(void);\n#endif\n"},
      {"outer branches that nest the same text are the same",
       {{{{{a, G(2, {"#ifdef B"})}, "int g(void);"},
          {{G(1, {"#ifdef A", "#else"}), G(3, {"#ifdef B"})}, "int g(void);"}}}},
       "#ifdef B\nint g(void);\n#endif\n"},
      {"three deep",
       {{{{{a, G(2, {"#if B"}), G(3, {"#if C"})}, "int f(void);"}}}},
       "#ifdef A\n#if B\n#if C\nint f(void);\n#endif\n#endif\n#endif\n"},
  });
}

// The first two cases differ in the end of the text, not in the guard group: the same "#ifndef
// A_H" is dropped when the text ends as guarded and written when it doesn't. The third is ended as
// guarded too, so it is the reported second branch that keeps the condition; dropping it would put
// f and g side by side, though no configuration has both.
TEST(ConditionalListing, TheTextsOwnIncludeGuardIsNotRepeated) {
  const ConditionGroup guard = G(1, {"#ifndef A_H"});
  Check({
      {"its lines stand with no condition",
       {{{{{guard}, "int f(void);"}, {{guard, G(2, {"#ifdef X"})}, "int g(void);"}}, 1}},
       "int f(void);\n#ifdef X\nint g(void);\n#endif\n"},
      {"the same group that is no guard is written",
       {{{{{guard}, "int f(void);"}}, 0}},
       "#ifndef A_H\nint f(void);\n#endif\n"},
      {"a guard with a second branch keeps its condition",
       {{{{{guard}, "int f(void);"}, {{G(1, {"#ifndef A_H", "#else"})}, "int g(void);"}}, 1}},
       "#ifndef A_H\nint f(void);\n#else\nint g(void);\n#endif\n"},
  });
}

// Here ids clash on purpose. Group 1 is the guard in the first text and a plain "#ifdef X" in the
// second, so neither the id nor the guard may carry over. The "#ifdef X" that ends the first text
// and the one that begins the second also stay two groups. In the second case the empty texts
// before and after f must leave no trace.
TEST(ConditionalListing, SeveralTextsOneAfterTheOther) {
  Check({
      // Group ids start again with every scan.
      {"each text has its own groups and its own guard",
       {{{{{G(1, {"#ifndef A_H"})}, "int a(void);"},
          {{G(1, {"#ifndef A_H"}), G(2, {"#ifdef X"})}, "int x(void);"}},
         1},
        {{{{G(1, {"#ifdef X"})}, "int b(void);"}, {{G(2, {"#ifndef B_H"})}, "int c(void);"}}, 0},
        {{{{}, "int d(void);"}}, 0}},
       "int a(void);\n#ifdef X\nint x(void);\n#endif\n#ifdef X\nint b(void);\n#endif\n"
       "#ifndef B_H\nint c(void);\n#endif\nint d(void);\n"},
      {"texts with no report add nothing",
       {{{}, 0}, {{{{}, "int f(void);"}}, 0}, {{}, 0}},
       "int f(void);\n"},
  });
}

TEST(ConditionalListing, LineEndsAndARefusingSink) {
  // The line end given to Write follows directives and prototypes alike.
  EXPECT_EQ(Compose({{{{{G(1, {"#ifdef X"})}, "int f(void);"}}}}, "\r\n"),
            "#ifdef X\r\nint f(void);\r\n#endif\r\n");

  // Refuses from the first byte on, so Write has to pass the sink's answer on to its caller.
  struct RefusingSink final : ListingSink {
    bool Append(const char*, std::size_t) override { return false; }
  } refusing;
  ConditionalListing listing;
  // The listing needs a line in it, because an empty one succeeds with nothing written, as the
  // last two checks show.
  listing.Add(declex::Report{}, "int f(void);");  // no conditions at all
  EXPECT_FALSE(listing.Write(refusing, "\n"));
  MemorySink empty;
  EXPECT_TRUE(ConditionalListing().Write(empty, "\n"));
  EXPECT_EQ(empty.size(), 0u);
}

// What the command does with --conditions: every branch scanned, each
// header given as its prototype line, then the listing written.
class ListingConsumer final : public declex::ReportConsumer {
 public:
  // Keeps a reference, so the listing must outlive the consumer.
  explicit ListingConsumer(ConditionalListing& listing) : listing_(listing) {}
  void OnReport(const declex::Report& report) override {
    // The header's text keeps the blank before its brace: "int f(void) {" arrives as "int f(void)
    // " and becomes "int f(void) ;". That is why many expected lines below have a blank before the
    // semicolon. The joined string lives only for this call.
    listing_.Add(report, std::string(report.text) + ";");
  }

 private:
  ConditionalListing& listing_;
};

// Runs the sources through one listing, as several files of one command would be.
std::string ListingOf(const std::vector<std::string>& sources) {
  ConditionalListing listing;
  ListingConsumer consumer(listing);
  declex::ScanOptions options;
  // Without this the scan would follow one branch of a group, and the others would be absent from
  // the listing.
  options.everyBranch = true;
  // The scan is an argument of EndText, so it has finished, and its reports have been added
  // through the consumer, before EndText runs. Its result tells EndText which directives the text
  // held.
  for (const std::string& source : sources)
    listing.EndText(source.c_str(), declex::Scan(source.c_str(), options, consumer));
  MemorySink sink;
  EXPECT_TRUE(listing.Write(sink, "\n"));
  return std::string(sink.data(), sink.size());
}

TEST(ConditionalListing, FromTheScanOfSources) {
  const struct {
    const char* name;
    std::vector<std::string> sources;
    std::string listing;
  } rows[] = {
      {"branches that each open the body",
       {"#ifdef X\nint f(void) {\n#else\nint f(int a) {\n#endif\n return 0;\n}\n"},
       "#ifdef X\nint f(void) ;\n#else\nint f(int a) ;\n#endif\n"},
      {"if 0, then elif and else",
       {"#if 0\nint dead(void) {}\n#elif B\nint b(void) {}\n#else\nint c(void) {}\n#endif\n"},
       "#if B\nint b(void) ;\n#else\nint c(void) ;\n#endif\n"},
      {"if 0 with else",
       {"#if 0 /* old */\nint dead(void) {}\n#else\nint live(void) {}\n#endif\n"},
       "int live(void) ;\n"},
      {"a header before a group",
       {"int f(void)\n#ifdef X\n{\n}\n#else\n{\n}\n#endif\n"},
       "int f(void);\n"},
      {"identical but for a blank",
       {"#ifdef X\nint f(void) {}\n#else\nint f(void)\n{\n}\n#endif\n"},
       "int f(void) ;\n"},
      {"nested, with directives normalised",
       {"#  ifdef A /* c */\n# if B\nint f(void) {}\n# endif\n#endif\n"},
       "# ifdef A\n# if B\nint f(void) ;\n#endif\n#endif\n"},
      {"a group with no function left out, an empty branch kept",
       {"#ifdef A\nint x;\n#endif\n#if A\n#elif B\nint b(void) {}\n#endif\n"},
       "#if A\n#elif B\nint b(void) ;\n#endif\n"},
      {"the text's guard not repeated, the next text's groups kept",
       {"#ifndef A_H\n#define A_H\n#ifdef X\nint f(void) {}\n#endif\nint g(void) {}\n#endif\n",
        "#ifndef B_H\nint h(void) {}\n#endif\n"},
       "#ifdef X\nint f(void) ;\n#endif\nint g(void) ;\n#ifndef B_H\nint h(void) ;\n#endif\n"},
  };
  // Each row needs at least one source, since the message prints the first.
  for (const auto& row : rows) {
    EXPECT_EQ(ListingOf(row.sources), row.listing)
        << row.name << ": " << CNotation(row.sources.front());
  }
}

// The text's own include guard, told from what the scan read; its lines
// stand with no condition.
TEST(ConditionalListing, TheTextsOwnGuardFromItsScan) {
  // Taken together, the rows ask of a guard that an "#ifndef" opens the text, with nothing but
  // blanks and comments before it; that the same name is defined inside, without parameters,
  // before other text or another group; and that the group has no "#else" and is closed with
  // nothing but blanks and comments behind it. Other directives, such as an include, may come
  // before the define.
  const struct {
    const char* name;
    std::string text;
    // True if the group counts as the guard, so its condition is expected to be missing from the
    // listing.
    bool guard;
  } rows[] = {
      {"a guard", "/* c */\n#ifndef FOO_H\n#define FOO_H\nint f(void) {}\n#endif /* FOO_H */\n\n", true},
      {"a guard with CR LF and blanks", "\r\n#ifndef  FOO_H\r\n# define FOO_H 1\r\nint f(void) {}\r\n#endif\r\n", true},
      {"a comment whose markers hold a CR", "/\r* note *\r/\r\n#ifndef G_H\r\n#define G_H\r\nint f(void) {}\r\n#endif\r\n", true},
      {"a line comment continued over CR LF", "// a \\\r\n b\r\n#ifndef G_H\r\n#define G_H\r\nint f(void) {}\r\n#endif\r\n", true},
      {"text before it", "int a;\n#ifndef FOO_H\n#define FOO_H\nint f(void) {}\n#endif\n", false},
      {"text after it", "#ifndef FOO_H\n#define FOO_H\nint f(void) {}\n#endif\nint a;\n", false},
      {"another name defined", "#ifndef FOO_H\n#define BAR_H\nint f(void) {}\n#endif\n", false},
      {"text before the define", "#ifndef FOO_H\nint a;\n#define FOO_H\nint f(void) {}\n#endif\n", false},
      {"other directives before the define",
       "#ifndef FOO_H\n#define CORE 1\n#include <a.h>\n#define FOO_H 1\nint f(void) {}\n#endif\n", true},
      {"a group before the define", "#ifndef FOO_H\n#if A\n#endif\n#define FOO_H\nint f(void) {}\n#endif\n", false},
      {"a macro with parameters", "#ifndef FOO_H\n#define FOO_H(x) x\nint f(void) {}\n#endif\n", false},
      {"#ifdef is no guard", "#ifdef FOO_H\n#define FOO_H\nint f(void) {}\n#endif\n", false},
      {"a group with an else is no guard", "#ifndef FOO_H\n#define FOO_H\nint f(void) {}\n#else\n#endif\n", false},
      {"never closed", "#ifndef FOO_H\n#define FOO_H\nint f(void) {}\n", false},
      {"the guard is not the first group", "#if A\n#endif\n#ifndef FOO_H\n#define FOO_H\nint f(void) {}\n#endif\n",
       false},
  };
  for (const auto& row : rows) {
    const std::string listing = ListingOf({row.text});
    // Each row has a single function, inside the group in question, and other groups hold none and
    // are left out. So "#if", which is also the start of "#ifdef" and "#ifndef", occurs exactly
    // when that group was not taken as the guard.
    EXPECT_EQ(listing.find("#if") == std::string::npos, row.guard) << row.name << ": " << CNotation(row.text) << "\n"
                                                                  << listing;
  }
}

// Random sources, as trees of groups, against the listing: in every
// configuration the listing read by a preprocessor gives the lines that the
// source's live branches define, in their order.
struct Node {
  std::string line;                     // a function, or
  // Empty for a function, which is how Report and Live tell the two kinds apart. Otherwise
  // directives[i] opens branches[i], and both have the same length.
  std::vector<std::string> directives;  // a group's branches
  std::vector<std::vector<Node>> branches;
};

// Builds a tree from a seed, so a failing seed can be run again. The standard leaves the
// distribution's algorithm to the library, so the same seed may give another tree on another
// platform.
class RandomSource {
 public:
  explicit RandomSource(unsigned seed) : random_(seed) {}

  // Makes 0 to 3 nodes, so empty branches occur. Groups are made at depths 0 to 2 and hold
  // branches one level deeper; at depth 3 there are only functions, which ends the recursion.
  std::vector<Node> Branch(int depth) {
    std::vector<Node> nodes(Pick(4));
    for (Node& node : nodes) {
      if (depth < 3 && Pick(3) == 0) {
        MakeGroup(node, depth);
      } else {
        // The number runs through the whole tree, so two functions share a name only where
        // MakeGroup copied a branch. A line that lands in the wrong place can't pass for another.
        node.line = "int f" + std::to_string(next_++) + "(void);";
      }
    }
    return nodes;
  }

  std::mt19937& random() { return random_; }

 private:
  // Gives 0 to n - 1, both included. n must be at least 1, as n - 1 wraps round for zero.
  std::size_t Pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  // One of M0 to M3. The random test has to define exactly these names, because Holds looks them
  // up with at().
  std::string Macro() { return "M" + std::to_string(Pick(4)); }

  void MakeGroup(Node& node, int depth) {
    const std::size_t branches = 1 + Pick(3);
    // A quarter of the groups open with "#if 0"; the rest are split evenly between "#ifdef" and
    // "#if", which Holds reads alike.
    node.directives.push_back(Pick(4) == 0   ? "#if 0"
                              : Pick(2) == 0 ? "#ifdef " + Macro()
                                             : "#if " + Macro());
    for (std::size_t i = 1; i < branches; ++i) node.directives.push_back("#elif " + Macro());
    // Half of the groups get an "#else", so both sorts occur: those that may be folded and those
    // that may not.
    if (Pick(2) == 0) node.directives.push_back("#else");
    // The first branch must exist before another can copy it, hence the test for i > 0. Groups
    // inside a copy get ids of their own in Report, so equal branches still differ in their ids.
    for (std::size_t i = 0; i < node.directives.size(); ++i) {
      // The same lines in every branch, now and then, as a header before a
      // group gives them.
      node.branches.push_back(i > 0 && Pick(4) == 0 ? node.branches.front() : Branch(depth + 1));
    }
    // Cleared after the loop, so that branches copied from it keep their lines.
    if (node.directives.front() == "#if 0") node.branches.front().clear();  // never read
  }

  std::mt19937 random_;
  int next_ = 0;
};

// The reports that the scanner gives for `nodes`, in text order.
void Report(const std::vector<Node>& nodes, std::vector<ConditionGroup>& open,
            std::uint32_t& lastId, std::vector<Row>& rows) {
  // `open` is the stack of groups around these nodes and is back in its old state on return.
  // `lastId` runs on through the recursion, so ids rise in text order.
  for (const Node& node : nodes) {
    if (node.directives.empty()) {
      // The row gets a copy of the stack as it stands now; later pushes and pops don't reach it.
      rows.push_back({open, node.line});
      continue;
    }
    // The id is drawn once, before the branches, so all of them share it and nested groups get
    // higher ones.
    ConditionGroup group = G(++lastId, {});
    for (std::size_t i = 0; i < node.branches.size(); ++i) {
      // Added before the branch is walked, so its rows see it. With "#if M0" and "#elif M1", rows
      // of the first branch carry one directive and rows of the second carry both.
      group.directives.push_back(node.directives[i]);
      // A copy goes on the stack and is popped after the branch; the next turn pushes a longer
      // one.
      open.push_back(group);
      Report(node.branches[i], open, lastId, rows);
      open.pop_back();
    }
  }
}

bool Holds(const std::string& directive, const std::map<std::string, bool>& defined) {
  // The operand is what follows the first blank, so "#elif M2" gives "M2". "#else" has no blank
  // and must not be passed in; callers test for it first.
  const std::size_t blank = directive.find(' ');
  const std::string operand = directive.substr(blank + 1);
  // "0" is tested first since it is not in the map, and at() throws for a name that is missing. A
  // macro's one flag serves as both defined and non-zero.
  return operand != "0" && defined.at(operand);
}

// The reference for the random test: reads the tree directly, without ids, reports or listing, and
// so shares none of the steps under test.
void Live(const std::vector<Node>& nodes, const std::map<std::string, bool>& defined,
          std::vector<std::string>& out) {
  for (const Node& node : nodes) {
    if (node.directives.empty()) {
      out.push_back(node.line);
      continue;
    }
    // The first branch that holds wins and ends the search. If none holds and there is no "#else",
    // the group adds nothing.
    for (std::size_t i = 0; i < node.directives.size(); ++i) {
      if (node.directives[i] == "#else" || Holds(node.directives[i], defined)) {
        Live(node.branches[i], defined, out);
        break;
      }
    }
  }
}

// A preprocessor for the directives above; fails on any line out of place.
std::vector<std::string> Preprocess(const std::string& listing,
                                    const std::map<std::string, bool>& defined) {
  // State of one open group: whether the text around it is live, whether a branch up to now has
  // held, whether the current branch's lines count, and whether its "#else" has passed.
  struct Open {
    bool outerLive, taken, live, sawElse;
  };
  std::vector<Open> open;
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < listing.size()) {
    // Relies on each line ending in '\n', which Compose's default line end provides.
    const std::size_t end = listing.find('\n', start);
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    // Taken before the line is handled. For a directive that opens a group it is the state around
    // that group; for a prototype it is the state of the innermost branch, and decides whether the
    // line is kept.
    const bool outerLive = open.empty() || open.back().live;
    // rfind with position 0 looks at the start of the line only, so this is a prefix test that
    // also takes "#ifdef".
    if (line.rfind("#if", 0) == 0) {
      const bool holds = Holds(line, defined);
      open.push_back({outerLive, holds, outerLive && holds, false});
    } else if (line.rfind("#elif", 0) == 0 || line == "#else") {
      // Refuses a branch outside a group, and an "#elif" or second "#else" after the "#else".
      if (open.empty() || open.back().sawElse) {
        ADD_FAILURE() << "misplaced " << line << " in\n" << listing;
        return out;
      }
      Open& group = open.back();
      const bool holds = line == "#else" || Holds(line, defined);
      // `taken` must be updated after this line, or a branch that holds would shut itself out.
      // With M0 false and M1 true, "#if M0" leaves taken false, "#elif M1" becomes live and sets
      // it, and a following "#else" stays dead.
      group.live = group.outerLive && !group.taken && holds;
      group.taken = group.taken || holds;
      group.sawElse = line == "#else";
    } else if (line == "#endif") {
      if (open.empty()) {
        ADD_FAILURE() << "#endif without a group in\n" << listing;
        return out;
      }
      open.pop_back();
    } else if (outerLive) {
      out.push_back(line);
    }
  }
  // A group left open shows up here even if the lines themselves came out right.
  EXPECT_TRUE(open.empty()) << "a group without its #endif in\n" << listing;
  return out;
}

TEST(ConditionalListing, RandomSourcesInEveryConfiguration) {
  // 300 trees in 16 configurations each, with fixed seeds, so every run tests the same ones.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomSource source(seed);
    const std::vector<Node> nodes = source.Branch(0);
    std::vector<ConditionGroup> open;
    std::uint32_t lastId = 0;
    Text text;
    Report(nodes, open, lastId, text.reports);
    // Composed once per tree, since one listing has to be right for all configurations.
    const std::string listing = Compose({text});
    for (unsigned configuration = 0; configuration < 16; ++configuration) {
      std::map<std::string, bool> defined;
      // Each bit is one macro: configuration 5, binary 0101, sets M0 and M2. The false ones are
      // entered too, because Holds needs every name present.
      for (unsigned bit = 0; bit < 4; ++bit)
        defined["M" + std::to_string(bit)] = (configuration >> bit & 1) != 0;
      std::vector<std::string> expected;
      Live(nodes, defined, expected);
      // Stops at the first mismatch, so that one listing is printed instead of many. Order counts
      // as well as content.
      ASSERT_EQ(Preprocess(listing, defined), expected)
          << "seed " << seed << ", configuration " << configuration << ", listing\n"
          << listing;
    }
  }
}

}  // namespace

namespace {

// The reports of a first-branch scan, one header a line.
class HeaderLines final : public declex::ReportConsumer {
 public:
  void OnReport(const declex::Report& report) override {
    // A view of the report's text; trimming shortens the view and leaves the report alone. "int
    // a(void) " is thus compared as "int a(void)".
    std::string_view text = report.text;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    lines += text;
    lines += '\n';
  }
  std::string lines;
};

// -DA -UB -DC=2 (D, E not given), on every path, in both readings.
class Decisions : public OnEveryPath {};

// Each row is scanned twice with the same names. The full reading must leave out decided
// conditions and keep undecided ones; the first-branch reading must take the first branch that
// isn't decided false.
TEST_P(Decisions, BothReadingsFollowTheGivenNames) {
  declex::Definitions definitions;
  // A and C are known to be defined, with a value each, and B is known to be undefined. D and E
  // are mentioned nowhere here, so conditions that hang on them stay open.
  definitions.Define("A", {1, false});
  definitions.Undefine("B");
  definitions.Define("C", {2, false});
  // A condition decided true after open ones becomes the group's "#else". In "#if D" / "#elif C ==
  // 2" / "#elif E" / "#else", C is 2, so c2 is reached whenever D fails, and the last two branches
  // are dropped. One decided false vanishes with its branch, and the next takes its place: with B
  // undefined, "#elif D" is written as "#if D".
  const struct {
    const char* name;
    std::string text;
    std::string listing;  // --conditions
    std::string first;    // the first-branch reading's headers
  } rows[] = {
      {"decided true first: no condition, the rest gone",
       "#ifdef A\nint a(void) {}\n#else\nint b(void) {}\n#endif\nint z(void) {}\n", "int a(void) ;\nint z(void) ;\n",
       "int a(void)\nint z(void)\n"},
      {"decided false: the branch and its line gone",
       "#if defined(B) && D\nint b(void) {}\n#elif D\nint d(void) {}\n#else\nint e(void) {}\n#endif\n",
       "#if D\nint d(void) ;\n#else\nint e(void) ;\n#endif\n", "int d(void)\n"},
      {"an elif chain with a decided middle",
       "#if D\nint d(void) {}\n#elif C == 3\nint c3(void) {}\n#elif E\nint e(void) {}\n#endif\n",
       "#if D\nint d(void) ;\n#elif E\nint e(void) ;\n#endif\n", "int d(void)\n"},
      {"decided true after undecided ones: the group's else",
       "#if D\nint d(void) {}\n#elif C == 2\nint c2(void) {}\n#elif E\nint e(void) {}\n#else\nint f(void) {}\n#endif\n",
       "#if D\nint d(void) ;\n#else\nint c2(void) ;\n#endif\n", "int d(void)\n"},
      {"every branch decided false: nothing",
       "#ifdef B\nint b(void) {}\n#elif C > 2\nint c(void) {}\n#endif\nint z(void) {}\n", "int z(void) ;\n",
       "int z(void)\n"},
      {"nested decided and undecided groups",
       "#ifdef D\n#ifdef A\nint a(void) {}\n#else\nint na(void) {}\n#endif\n#else\n#ifndef A\nint x(void) {}\n#elif "
       "E\nint e(void) {}\n#endif\n#endif\n",
       "#ifdef D\nint a(void) ;\n#else\n#if E\nint e(void) ;\n#endif\n#endif\n", "int a(void)\n"},
      {"a decided group inside a later branch",
       "#if D\nint d(void) {}\n#else\n#if C == 2\nint c(void) {}\n#else\nint n(void) {}\n#endif\nint z(void) "
       "{}\n#endif\n",
       "#if D\nint d(void) ;\n#else\nint c(void) ;\nint z(void) ;\n#endif\n", "int d(void)\n"},
      {"#if 0 stays out, its else read",
       "#if 0\nint dead(void) {}\n#else\nint live(void) {}\n#endif\n#if 1\nint one(void) {}\n#else\nint no(void) "
       "{}\n#endif\n",
       "int live(void) ;\nint one(void) ;\n", "int live(void)\nint one(void)\n"},
      {"a #define of a given name makes it unknown",
       "#ifdef A\nint a(void) {}\n#endif\n#undef A\n#ifdef A\nint a2(void) {}\n#endif\n",
       "int a(void) ;\n#ifdef A\nint a2(void) ;\n#endif\n", "int a(void)\nint a2(void)\n"},
      {"a #define in a branch decided false counts for nothing",
       "#ifdef B\n#define A 0\n#endif\n#if A\nint a(void) {}\n#endif\n", "int a(void) ;\n", "int a(void)\n"},
      {"a #define in a skipped undecided branch counts",
       "#ifdef D\nint d(void) {}\n#else\n#define C 3\n#endif\n#if C == 2\nint c(void) {}\n#endif\n",
       "#ifdef D\nint d(void) ;\n#endif\n#if C == 2\nint c(void) ;\n#endif\n", "int d(void)\nint c(void)\n"},
      {"the guard is never decided",
       "#ifndef A\n#define A\nint f(void) {}\n#endif\n", "int f(void) ;\n", "int f(void)\n"},
      {"a directive word joined by a spliced line",
       "#if\\\ndef B\nint b(void) {}\n#el\\\nse\nint nb(void) {}\n#endif\n", "int nb(void) ;\n", "int nb(void)\n"},
      {"CR LF",
       "#ifdef A\r\nint a(void) {}\r\n#else\r\nint b(void) {}\r\n#endif\r\n#if D /* d */ || B\r\nint d(void) "
       "{}\r\n#endif\r\n",
       "int a(void) ;\n#if D || B\nint d(void) ;\n#endif\n", "int a(void)\nint d(void)\n"},
      {"a header whose branches are decided",
       "int f(\n#ifdef A\nint a\n#else\nlong a\n#endif\n) {}\n", "int f(int a) ;\n", "int f(int a)\n"},
  };
  for (const auto& row : rows) {
    ConditionalListing listing;
    ListingConsumer consumer(listing);
    declex::ScanOptions options;
    options.everyBranch = true;
    // Both scans and all rows share this one object. Some rows define or undefine A in their text,
    // and later rows still need A decided, so what a text defines may count for its own scan
    // alone.
    options.definitions = &definitions;
    listing.EndText(row.text.c_str(), declex::ScanOn(GetParam(), row.text.c_str(), options, consumer));
    MemorySink sink;
    EXPECT_TRUE(listing.Write(sink, "\n"));
    EXPECT_EQ(std::string(sink.data(), sink.size()), row.listing) << row.name << ": " << CNotation(row.text);

    HeaderLines headers;
    declex::ScanOptions first;
    first.definitions = &definitions;
    // The same source and path as above, but without everyBranch. The result is not needed, as
    // there is no listing to end.
    declex::ScanOn(GetParam(), row.text.c_str(), first, headers);
    EXPECT_EQ(headers.lines, row.first) << row.name << ": " << CNotation(row.text);
  }
}

DECLEX_ON_EVERY_PATH(Decisions);

}  // namespace
