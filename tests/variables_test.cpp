// The definitions of objects at file scope (ScanOptions::variables): what
// is listed, how, and what is not; alike in the first-branch reading, in
// the every-branch reading and in parts, on every path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "on_every_path.h"
#include "in_turn.h"
#include "scan.h"
#include "test_text.h"

namespace {

// Checks which object definitions at file scope the scanner reports, by running short C texts
// through it and comparing the reports as lines of text. Read sets up one scan on the path that
// CurrentPath gives, Shown turns each report into a line, and the tests compare the resulting
// lists, order included. The table kRows feeds three of the tests: one against its expected lists,
// one that compares readings in parts with a reading of the whole, and one that scans with the
// option left off. The two tests on conditional groups carry their own texts, since the lines they
// expect differ between the two modes.
class Variables : public OnEveryPath {};
DECLEX_ON_EVERY_PATH(Variables);

// Each report as "LINE: TEXT", a variable's as "LINE var TEXT", then the
// untagged ones as "LINE untagged"; with conditions, the innermost group's
// last directive after a bar.
class Shown final : public declex::ReportConsumer {
 public:
  void OnReport(const declex::Report& report) override {
    // The text is copied into a string of its own, so the line stays valid whatever becomes of the
    // report after this call.
    std::string line = std::to_string(report.line) + (report.variable ? " var " : ": ") + std::string(report.text);
    // The last directive is the one that opened the branch being read: a definition under the
    // #else of an #ifdef _WIN32 shows "| #else", not the #ifdef.
    if (!report.conditions->empty()) line += " | " + report.conditions->back().directives.back();
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

// A partSize of 0 reads the whole text in one go; any other size sets a runner as well. The text
// passes as a C string, so a row's text must not hold a NUL character.
std::vector<std::string> Read(const std::string& text, bool everyBranch, std::size_t partSize = 0) {
  InTurn inTurn;
  declex::ScanOptions options;
  options.variables = true;
  options.everyBranch = everyBranch;
  if (partSize != 0) {
    options.parts.runner = &inTurn;
    options.parts.partSize = partSize;
  }
  Shown shown;
  const declex::ScanEnd end = declex::ScanOn(CurrentPath(), text.c_str(), options, shown);
  for (const std::int32_t line : end.untaggedVariables) shown.lines.push_back(std::to_string(line) + " untagged");
  // Running out of memory becomes a line of its own, so that a list cut short cannot equal an
  // expected one by chance.
  if (end.outOfMemory) shown.lines.emplace_back("out of memory");
  return shown.lines;
}

// Each line starts on a new indented row of the failure message; an empty list reads " nothing",
// so that the message doesn't just break off.
std::string Show(const std::vector<std::string>& lines) {
  std::string shown;
  for (const std::string& line : lines) shown += "\n    " + CNotation(line);
  return shown.empty() ? " nothing" : shown;
}

struct Row {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

const Row kRows[] = {
    {"several declarators, each initializer left out", "int counter = 0, *ptr, table[3] = {1, 2, 3};\n",
     {"0 var extern int counter, *ptr, table[3]"}},
    {"an array of unknown size", "char msg[] = \"hello\";\nconst char *names[] = {\"a\", \"b\"};\n",
     {"0 var extern char msg[]", "1 var extern const char *names[]"}},
    {"every word kept", "__attribute__((used)) int used_var;\n_Thread_local int tls;\nconst int k = 5;\n",
     {"0 var extern __attribute__((used)) int used_var", "1 var extern _Thread_local int tls",
      "2 var extern const int k"}},
    {"function pointers and arrays of them",
     "int (*handler)(int) = 0;\nint (*fns[3])(void);\nvoid (WINAPI *hook)(void);\nsize_t (*size)(void *) = 0;\n",
     {"0 var extern int (*handler)(int)", "1 var extern int (*fns[3])(void)", "2 var extern void (WINAPI *hook)(void)",
      "3 var extern size_t (*size)(void *)"}},
    {"a type's tag kept, its body left out",
     "struct point { int x, y; } origin = {0, 0};\nenum color { RED, GREEN } now = RED, *later;\n"
     "struct outer {\n  struct inner { int a; } in;\n  union { int b; } u;\n} o;\n",
     {"0 var extern struct point origin", "1 var extern enum color now, *later", "5 var extern struct outer o"}},
    {"a type without a tag: not listed, told",
     "struct { int a; } anon;\nunion { int b; } *many[2];\nint after;\n",
     {"2 var extern int after", "0 untagged", "1 untagged"}},
    {"a type alone declares no object", "struct point { int x; };\nenum { A, B };\nstruct later;\n", {}},
    {"typedef, static and extern", "typedef int T;\nstatic int s = 1;\nextern int e;\nstatic struct p { int a; } q;\n", {}},
    {"function declarations and macro calls",
     "int f(void);\nint *g(int);\nvoid (*signal(int, void (*)(int)))(int);\nEXPORT_SYMBOL(f);\nMODULE(\"x\");\n", {}},
    {"a function beside an object", "int f(int a), x;\n", {"0 var extern int f(int a), x"}},
    {"type names and pointers", "size_t n;\nchar *const *pp;\nT (*rows)[4];\nunsigned long big = 1UL;\n",
     {"0 var extern size_t n", "1 var extern char *const *pp", "2 var extern T (*rows)[4]",
      "3 var extern unsigned long big"}},
    {"comments and directives left out, blank runs one",
     "unsigned   /* a */ long\t\tbig = 1 /* b */,\n#define X 1\n  other;\n", {"2 var extern unsigned long big, other"}},
    {"declarations in bodies", "int h(void)\n{\n  int local = 1;\n  return local;\n}\nint x;\n",
     {"1: int h(void)", "5 var extern int x"}},
    {"old-style parameter declarations", "int f(a, b)\nint a;\nchar *b;\n{\n}\nint x;\n",
     {"3: int f(int a, char *b)", "5 var extern int x"}},
    {"inside extern \"C\"", "extern \"C\" {\nint inside;\nint f(void) { return 0; }\n}\nint after;\n",
     {"1 var extern int inside", "2: int f(void) ", "4 var extern int after"}},
    {"texts that the end cuts", "int x = 1", {}},
    {"words that the text defines as static or extern",
     "int before;\n# define PRIVATE static /* here */\n#define local(x) static\nPRIVATE int p;\nlocal int l;\n"
     "#define EXTERN extern\nEXTERN int e;\n#def\\\nine SPLICED sta\\\ntic\nSPLICED int s;\nint after;\n",
     {"0 var extern int before", "4 var extern local int l", "11 var extern int after"}},
    {"a brace that cuts a parenthesis", "int f(int\n{\n}\nint x) = 0;\nint y;\n", {"4 var extern int y"}},
    {"a bracket that nothing closes", "struct p { int x; } o [[ = {0}, *q;\nint (f;\n", {}},
    {"CR LF", "int a = 1,\r\n    b;\r\nint c[] = {\r\n  1\r\n};\r\n", {"1 var extern int a, b", "4 var extern int c[]"}},
    {"digit separators", "int big = 1'000, sizes[1'0] = {1'0};\n", {"0 var extern int big, sizes[1'0]"}},
    {"literals as they stand", "char s[] = \"a ; { b\", t[2] = {'{', ';'};\n__attribute__((section(\"x  y\"))) int z;\n",
     {"0 var extern char s[], t[2]", "1 var extern __attribute__((section(\"x  y\"))) int z"}},
};

TEST_P(Variables, EachDefinitionOfObjectsIsDeclaredAtItsSemicolon) {
  for (const Row& row : kRows) {
    for (const bool everyBranch : {false, true}) {
      const std::vector<std::string> got = Read(row.text, everyBranch);
      EXPECT_EQ(got, row.expected) << row.name << (everyBranch ? ", every branch" : "") << ": input "
                                   << CNotation(row.text) << "\n  got" << Show(got) << "\n  expected"
                                   << Show(row.expected);
    }
  }
}

// Each row's text, again and again, read in parts of every small size: the
// same as one reading of the whole.
TEST_P(Variables, PartsReadThemAsTheWhole) {
  // A function definition follows each copy, so functions and variables alternate in the text. The
  // newline before it keeps a row that ends without one, such as "int x = 1", from running into
  // the next line.
  const std::string function = "int f(void)\n{\n}\n";
  for (const Row& row : kRows) {
    std::string text;
    for (int i = 0; i < 6; ++i) text += row.text + "\n" + function;
    // The measure is the whole reading, not row.expected: line numbers grow with each copy, and a
    // text left open at its end reads differently once more text follows.
    const std::vector<std::string> whole = Read(text, false);
    // Sizes start at 1 because Read takes 0 for no parts at all. The first size that differs ends
    // the test, so the later rows are then not tried.
    for (std::size_t partSize = 1; partSize <= 40; ++partSize) {
      ASSERT_EQ(Read(text, false, partSize), whole) << row.name << ", parts of " << partSize;
    }
  }
}

// Under conditional groups: each definition where its semicolon stands,
// in the branch that holds it.
TEST_P(Variables, EachBranchGivesItsOwn) {
  const std::string text =
      "#ifdef _WIN32\nHANDLE port;\n#else\nint port = -1;\n#endif\n#if 0\nint old;\n#endif\n"
      "struct cfg {\n#ifdef A\n  int a;\n#endif\n} config;\n";
  EXPECT_EQ(Read(text, false), (std::vector<std::string>{"1 var extern HANDLE port", "12 var extern struct cfg config"}));
  EXPECT_EQ(Read(text, true), (std::vector<std::string>{"1 var extern HANDLE port | #ifdef _WIN32",
                                                        "3 var extern int port | #else",
                                                        "12 var extern struct cfg config"}));
}

// What follows an old-style header's parameters in a branch is read as the
// reading without branches reads it: a type's body there is the type's.
TEST_P(Variables, AfterAnOldStyleHeaderInABranch) {
  // The parameter's "int a;" and the member "int x;" must not be listed as objects; only v is, by
  // its type's tag, and the header without a body gives no function line.
  const std::string text = "#if A\nint f(a) int a; struct s { int x; } v;\n#endif\n";
  EXPECT_EQ(Read(text, false), (std::vector<std::string>{"1 var extern struct s v"}));
  EXPECT_EQ(Read(text, true), (std::vector<std::string>{"1 var extern struct s v | #if A"}));
}

// Without the option the reports are those of before: no variable at all.
TEST_P(Variables, NoneUnlessAsked) {
  for (const Row& row : kRows) {
    for (const bool everyBranch : {false, true}) {
      Shown shown;
      // The option variables stays untouched here, so the test also holds its default to off.
      declex::ScanOptions options;
      options.everyBranch = everyBranch;
      const declex::ScanEnd end = declex::ScanOn(CurrentPath(), row.text.c_str(), options, shown);
      // The search covers the whole line, report text included, so a row whose function text held
      // the word var between spaces would fail here.
      for (const std::string& line : shown.lines) EXPECT_EQ(line.find(" var "), std::string::npos) << row.name;
      EXPECT_TRUE(end.untaggedVariables.empty()) << row.name;
    }
  }
}

}  // namespace
