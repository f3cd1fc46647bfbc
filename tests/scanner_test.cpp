/*
 * Scans short C texts and compares what the scanner hands to its consumer with results written out
 * beside them. A fixture test passes its text through the bulk path that CurrentPath() gives; the
 * scan calls OnReport, the collectors copy the fields into vectors, and the comparison follows
 * once the scan has returned. The first tests cover the first-branch reading, the later ones what
 * a text leaves open, the every-branch reading with its conditions, and the comments above
 * definitions. The collectors defined here are made anew for a scan or hold nothing, so no row
 * depends on an earlier one.
 */
#include "scan.h"
#include "scan_prototypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "on_every_path.h"
#include "report_rows.h"
#include "test_text.h"

namespace {

// Every table runs on every bulk path.
class Scanner : public OnEveryPath {};
DECLEX_ON_EVERY_PATH(Scanner);

TEST_P(Scanner, CommentsLiteralsAndDirectivesAreSteppedOver) {
  ExpectRows({
      {"lines ending in CR alone are all line 0", "int f(void)\r{\r}\rint g(void)\r{\r}\r",
       {{0, "int f(void)"}, {0, "int g(void)"}}},
      {"slash star slash is a whole comment", "/*/int f(void)\n{\n}\n", {{1, "int f(void)"}}},
      {"a comment right after a closer", "/* a *//* b */int f(void)\n{\n}\n", {{1, "int f(void)"}}},
      {"a star right after a closer is plain", "/* a */*f(void)\n{\n}\n", {{1, "*f(void)"}}},
      {"an unclosed comment swallows the rest", "int f(void)\n{\n}\n/* never closed\nint g(void) {}\n",
       {{1, "int f(void)"}}},
      {"a line comment continued by a backslash",
       "// comment\\\nint hidden(void) {}\nint shown(void)\n{\n}\n", {{3, "int shown(void)"}}},
      {"the same with CR LF", "// comment\\\r\nint hidden(void) {}\r\nint shown(void)\r\n{\r\n}\r\n",
       {{3, "int shown(void)"}}},
      {"an escaped quote keeps a brace in the literal",
       "int f(void)\n{\n s = \"\\\"{\";\n}\nint g(void)\n{\n}\n", {{1, "int f(void)"}, {5, "int g(void)"}}},
      {"a literal ending in two backslashes", "int f(void)\n{\n s = \"\\\\\";\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {5, "int g(void)"}}},
      {"line feeds in comments and literals count",
       "\n\n/* one\ntwo */\nint a(void)\n{\n}\n\"x\\\ny\";\nint b(void)\n{\n}\n",
       {{5, "int a(void)"}, {10, "int b(void)"}}},
      {"character literals hide brace, quote and backslash",
       "int f(void)\n{\n c = '{';\n d = '\\'';\n e = '\\\\';\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {7, "int g(void)"}}},
      {"a continued directive hides its next line",
       "#define M(a) \\\n  do { } while (0)\nint z(void)\n{\n return 0;\n}\n", {{3, "int z(void)"}}},
      {"a directive ends with its line comment", "#include <stdio.h> // io\nint main(void)\n{\n return 0;\n}\n",
       {{2, "int main(void)"}}},
      {"a star in a directive", "#define SQ(x) ((x)*(x))\nint main(void)\n{\n return 0;\n}\n",
       {{2, "int main(void)"}}},
      {"a comment in a directive spans lines", "#if 0 /* a\n b */ x\nint f(void)\n{\n}\n", {{3, "int f(void)"}}},
      {"quotes are ordinary in a directive",
       "#define S \"/*\"\nint f(void)\n{\n}\n/* x */\nint g(void)\n{\n}\n", {{6, "int g(void)"}}},
      {"a hash mid-line starts a directive", "int f(int a#b)\n{\n}\nint g(void)\n{\n}\n", {{4, "int g(void)"}}},
      {"a directive at the end without a line feed", "int f(void)\n{\n}\n#endif", {{1, "int f(void)"}}},
      {"braces in literals and comments", "int f(void)\n{\n s = \"{{\";\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {5, "int g(void)"}}},
      {"a brace in a comment before the body", "int f(void) /* { */\n{\n}\n", {{1, "int f(void) "}}},
      {"a directive inside a body", "int f(void)\n{\n#ifdef X\n return 1;\n#endif\n return 0;\n}\n",
       {{1, "int f(void)"}}},
  });
}

TEST_P(Scanner, NulEndsTheText) {
  // The explicit length carries the part behind the NUL into the string; built from the bare
  // literal, the string would stop at the NUL and there would be no g to leave out. 16 characters
  // stand before the NUL, and the 32 copied end with g's closing brace.
  const std::string text("int f(void)\n{\n}\n\0int g(void)\n{\n}\n", 32);
  EXPECT_EQ(Scan(text), (Reports{{1, "int f(void)"}}));
}

// The text's length is found sixteen bytes at a time where it can: the NUL
// must count at every offset and alignment.
TEST_P(Scanner, TheFirstNulEndsTheTextWhereverItLies) {
  // The header has 12 characters, so the brace lies at index 12 of the text. A cut to length 12
  // keeps the header without its brace and gives no report; a cut to 13 keeps the brace and gives
  // one.
  const std::string header = "int f(void) ";
  // The highest index written is 31 + 79 = 110, well inside the 256 bytes. The bytes behind the
  // NUL are 'x' and not zero, so a reading that misses the NUL does not find another one close by.
  std::vector<char> block(256, 'x');
  // Moving the start one byte at a time through 32 offsets takes the text twice through each
  // alignment within a sixteen-byte block. The 80 lengths then put the NUL at each place in a
  // block, and up to five blocks from the start.
  for (std::size_t start = 0; start < 32; ++start) {
    for (std::size_t length = 0; length < 80; ++length) {
      // Puts the filler back before the next text is copied in. Without it, the longer text and
      // the NUL of an earlier start would still lie behind the new NUL.
      std::fill(block.begin(), block.end(), 'x');
      // 12 + 1 + 80 = 93 characters, more than the longest cut of 79, so the copy below does not
      // run past the end of the text.
      std::string text = header + "{" + std::string(80, ' ');
      std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), block.begin() + static_cast<std::ptrdiff_t>(start));
      block[start + length] = '\0';
      ReportCollector collector;
      declex::ScanOn(CurrentPath(), block.data() + start, declex::ScanOptions{}, collector);
      const Reports& got = collector.reports;
      // The body is still open when the NUL comes, and the definition is expected all the same:
      // what counts is that its brace was read, not that the body ended.
      const Reports expected = length > header.size() ? Reports{{0, header}} : Reports{};
      EXPECT_EQ(got, expected) << "start " << start << ", length " << length;
    }
  }
}

// Text as it stands while somebody types it. A definition is expected as soon as its opening brace
// is there, whatever stays open after it. In the unclosed string row the literal runs on over the
// line feeds to the end of the text, so g is swallowed and f alone remains.
TEST_P(Scanner, EmptyAndHalfTypedTexts) {
  ExpectRows({
      {"empty", "", {}},
      {"a header without a brace", "int f(void)", {}},
      {"an unclosed body", "int f(void) {\n if (x) {", {{0, "int f(void) "}}},
      {"an unclosed literal", "int f(void) { s = \"{\n}\nint g(void) {}", {{0, "int f(void) "}}},
      {"an unclosed character literal", "int f(void) { c = '", {{0, "int f(void) "}}},
      {"a lone slash at the end", "int f(void) /", {}},
  });
  ScanPrototypes(nullptr, Collect);  // no text at all: nothing happens
}

// Declaration text is gathered with its blanks folded: a run of blanks and tabs becomes one blank,
// leading ones are dropped, and the blank before the brace stays when the brace is on the same
// line. Comments leave nothing behind, but the blanks on either side of them still count, as in
// "int a )", where the blank before the comment is kept.
TEST_P(Scanner, DeclarationTextIsGatheredAsWritten) {
  // A blank after a star is dropped when a blank stood before the star: "char * p" gives "char
  // *p", while "char* p" stays as it is. The character looked at survives the clear at a
  // semicolon, which three rows pin down. In "int a;* p" it is the 'a', so the text is "*
  // p(void)". In "int a ;* p" it is the blank before the semicolon, and in "int a; * p" the
  // leading blank that was not gathered, so both give "*p(void)".
  ExpectRows({
      {"CR LF lines", "int main(void)\r\n{\r\n\treturn 0;\r\n}\r\n", {{1, "int main(void)"}}},
      {"a blank before the brace stays", "int f(int a) {\n return a;\n}\n", {{0, "int f(int a) "}}},
      {"an indented continuation keeps one blank", "int\n  f(\n    int a,\n    int b)\n{\n}\n",
       {{4, "int f( int a, int b)"}}},
      {"blank runs and tabs", "int\t\tf  (  int   a )\n{\n return a;\n}\n", {{1, "int f ( int a )"}}},
      {"leading blanks are dropped", "  \t int f(void)\n{\n}\n", {{1, "int f(void)"}}},
      {"star after a blank", "char * p(char * s)\n{\n return s;\n}\n", {{1, "char *p(char *s)"}}},
      {"star before a blank", "char* p(char* s)\n{\n return s;\n}\n", {{1, "char* p(char* s)"}}},
      {"stars and blanks", "int  *  *pp(void)\n{\n}\n", {{1, "int **pp(void)"}}},
      {"a star after a cleared declaration", "int a;\nint *mk(void)\n{\n return 0;\n}\n", {{2, "int *mk(void)"}}},
      {"a refused leading blank counts for the star", "int a; * p(void)\n{\n}\n", {{1, "*p(void)"}}},
      {"no blank before the star", "int a;* p(void)\n{\n}\n", {{1, "* p(void)"}}},
      {"the last character survives a clear", "int a ;* p(void)\n{\n}\n", {{1, "*p(void)"}}},
      {"comments vanish", "int /* ret */ f(int a /* x */)\n{\n return a;\n}\n", {{1, "int f(int a )"}}},
      {"a line comment before the brace", "int f(void) // c\n{\n}\n", {{1, "int f(void) "}}},
      {"a backslash no line end follows is ordinary", "int f(int a\\)\n{\n}\n", {{1, "int f(int a\\)"}}},
      {"bytes from 0x80 pass unchanged", "int f(int \xE9, int \xFF)\n{\n}\n", {{1, "int f(int \xE9, int \xFF)"}}},
      {"an empty body", "void f(void)\n{\n}\nint g(void)\n{\n return 0;\n}\n",
       {{1, "void f(void)"}, {4, "int g(void)"}}},
      {"bodies on one line", "int a(void){}int b(void){}\n", {{0, "int a(void)"}, {0, "int b(void)"}}},
      {"a star in a body is not gathered", "void f(void)\n{\n FOO(*p)\n}\nint g(void)\n{\n}\n",
       {{1, "void f(void)"}, {5, "int g(void)"}}},
      {"nested braces in a body", "int f(int x)\n{\n if (x) {\n  return 1;\n }\n return 0;\n}\nvoid g(void)\n{\n}\n",
       {{1, "int f(int x)"}, {8, "void g(void)"}}},
  });
}

// Outside a body a literal is part of the header as it stands, and nothing
// in it counts for the meaning of a brace.
TEST_P(Scanner, LiteralsAreGatheredAsTheyStand) {
  ExpectRows({
      {"a string in a macro call", "#define NOSAN(a) __attribute__((no_sanitize(a)))\nNOSAN(\"shift\")\nstatic int f(int x) { return x; }\n",
       {{2, "NOSAN(\"shift\")static int f(int x) "}}},
      {"blanks and tabs inside are kept", "__attribute__((section(\".text  x\\t\"))) int f(void) {}\n",
       {{0, "__attribute__((section(\".text  x\\t\"))) int f(void) "}}},
      {"a linkage name before an old-style header", "extern \"C\" int f(a) int a; {}\n", {{0, "extern \"C\" int f(int a)"}}},
      {"a linkage name with a paren and an equals sign", "extern \"(=\" int f(a) int a; {}\n", {{0, "extern \"(=\" int f(int a)"}}},
      {"marks in a literal decide nothing", "char *s = \"(;{\";\nint h(void)\n{\n}\n", {{2, "int h(void)"}}},
      {"a literal's parenthesis is no header", "char *s = \")\" \"(\"\n{\n}\nint h(void)\n{\n}\n", {{4, "int h(void)"}}},
      {"a linkage block", "extern \"C\" {\nint a(void) { return 0; }\n}\n", {{1, "int a(void) "}}},
      {"a quote after a backslash", "int f(char c = '\\'', const char *s = \"a\\\"(\") {}\n",
       {{0, "int f(char c = '\\'', const char *s = \"a\\\"(\") "}}},
      {"a line feed in a literal and its backslash are not gathered", "int f(int a = \"x\\\ny\", int b) {}\n",
       {{1, "int f(int a = \"xy\", int b) "}}},
      {"CR LF in a literal", "int f(int a = \"x\\\r\ny\") {}\r\n", {{1, "int f(int a = \"xy\") "}}},
      {"a literal keeps its braces from an empty line", "M(\"\n\n{\")\nint f(void) {}\n", {{3, "M(\"{\")int f(void) "}}},
      {"an unterminated literal", "int f(void) {}\nint g(char *s = \"x\\", {{0, "int f(void) "}}},
      {"literals in a body change nothing", "int f(void)\n{\n s = \"  (\";\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {5, "int g(void)"}}},
      {"a prefixed character literal", "int f(int c = L'x', int d = u8'a') {}\n", {{0, "int f(int c = L'x', int d = u8'a') "}}},
  });
}

// A single quote after a number is a digit separator.
TEST_P(Scanner, DigitSeparatorsArePartOfTheNumber) {
  // If the quote in 1'000 opened a literal, the text behind it would be hidden up to the next
  // quote, and f and g with it. The deciding point is whether the word before the quote begins as
  // a number: 0x7F and 1.5 do, while x1, u8 and L do not, so the brace in x1'}' is inside a
  // literal and the body does not end there.
  ExpectRows({
      {"before two functions", "int x = 1'000;\nint f(void) {}\nint g(void) {}\n", {{1, "int f(void) "}, {2, "int g(void) "}}},
      {"in a body", "int f(void)\n{\n n = 1'000;\n}\nint g(void)\n{\n}\n", {{1, "int f(void)"}, {5, "int g(void)"}}},
      {"hex, octal, floating and exponent forms",
       "int f(int a[0x7F'FF], int b[07'7], double c = 1.5'0, double d = 1'0e1'0) {}\n",
       {{0, "int f(int a[0x7F'FF], int b[07'7], double c = 1.5'0, double d = 1'0e1'0) "}}},
      {"many separators in a row", "int f(int a[1'000'000]) {}\n", {{0, "int f(int a[1'000'000]) "}}},
      {"next to prefixed character literals", "int f(int a = 1'0+u8'{', int b = L'}'+0'1) {}\n",
       {{0, "int f(int a = 1'0+u8'{', int b = L'}'+0'1) "}}},
      {"in a body next to a character literal", "int f(void)\n{\n c = 1'0 + '}';\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {5, "int g(void)"}}},
      {"a name with a digit opens a literal", "int f(void)\n{\n c = x1'}';\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {5, "int g(void)"}}},
      // As the declaration text joins them, so that both readings read the quote alike.
      {"a name joined over a lone carriage return opens a literal", "int f(int a = x\r1'}') {}\nint g(void) {}\n",
       {{0, "int f(int a = x1'}') "}, {1, "int g(void) "}}},
      {"a name joined over a spliced line opens a literal", "int f(int a = x\\\n1'}') {}\nint g(void) {}\n",
       {{1, "int f(int a = x1'}') "}, {2, "int g(void) "}}},
      {"a number spliced over a line is one", "int f(int a[1\\\r\n0'0]) {}\n", {{1, "int f(int a[10'0]) "}}},
  });
}

// Outside bodies a backslash before a line end joins the lines.
TEST_P(Scanner, SplicedLinesAreJoined) {
  ExpectRows({
      {"inside a word", "in\\\nt f(void)\n{\n}\n", {{2, "int f(void)"}}},
      {"after a comma", "int f(int a, \\\n  int b)\n{\n}\n", {{2, "int f(int a, int b)"}}},
      {"in CR LF text", "in\\\r\nt f(int a, \\\r\n  int b)\r\n{\r\n}\r\n", {{3, "int f(int a, int b)"}}},
      {"before the brace", "int f(void)\\\n{\n}\n", {{1, "int f(void)"}}},
      {"a spliced line end keeps the line", "M(x)\n\\\n\nint f(void) {}\n", {{3, "int f(void) "}}},
      {"the word of a directive", "#ifde\\\nf X\nint f(void) {\n#else\nint g(void) {\n#endif\n}\n", {{2, "int f(void) "}}},
      {"a directive word joined into no conditional", "#if\\\nf\nint f(void) {}\n#else\nint g(void) {}\n#endif\n",
       {{2, "int f(void) "}, {4, "int g(void) "}}},
      {"in a body nothing changes", "int f(void)\n{\n x = 1; \\\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {5, "int g(void)"}}},
  });
}

// A brace opens a function when the text gathered before it has a parenthesis outside literals. A
// semicolon clears that text, so the prototype "int f(void);" leaves nothing for the brace of g to
// pick up but g's own header.
TEST_P(Scanner, OnlyParenthesisedTextOpensAFunction) {
  // The rule looks at the characters and not at the meaning: "__declspec(dllexport) struct s {"
  // has its parenthesis and is reported, while "struct s {" is not. Whoever changes the rule has
  // to expect this row to change with it.
  ExpectRows({
      {"struct and initializer without parentheses",
       "struct s {\n int a;\n};\nint t[] = { 1, 2 };\nint h(void)\n{\n return 0;\n}\n", {{5, "int h(void)"}}},
      {"a parenthesised prefix", "__declspec(dllexport) struct s {\n int a;\n};\nint m(void)\n{\n return 0;\n}\n",
       {{0, "__declspec(dllexport) struct s "}, {4, "int m(void)"}}},
      {"a prototype is no definition", "int f(void);\nint g(void)\n{\n return 0;\n}\n", {{2, "int g(void)"}}},
      {"a typedef and a struct", "typedef int (*fp)(void);\nstruct s { fp f; };\nint k(void)\n{\n return 0;\n}\n",
       {{3, "int k(void)"}}},
  });
}

// Words never fuse across a line break, comment or directive.
TEST_P(Scanner, WordsNeverFuse) {
  // The blank is put in where two word characters would otherwise meet: "int" and "foo" on two
  // lines become "int foo", but "int" and "*f" become "int*f", and nothing is added after "(" or
  // before ")". Bytes from 0x80 count as word characters here, so a name that begins with one is
  // kept apart too. Where a blank already stood before the line feed, no second one is added.
  ExpectRows({
      {"return type on its own line", "static int\nfoo(void)\n{\n}\n", {{2, "static int foo(void)"}}},
      {"a comment between words", "int/*c*/f(void)\n{\n}\n", {{1, "int f(void)"}}},
      {"a directive between words", "static int\n#ifdef X\nfoo(void)\n#else\nbar(void)\n#endif\n{\n}\n",
       {{6, "static int foo(void)"}}},
      {"CR LF between words", "unsigned\r\nlong\r\nf(void)\r\n{\r\n}\r\n", {{3, "unsigned long f(void)"}}},
      {"no blank next to other characters", "int\n*f(void)\n{\n}\n", {{2, "int*f(void)"}}},
      {"no blank after a parenthesis", "int f(\nvoid\n)\n{\n}\n", {{3, "int f(void)"}}},
      {"one blank where a blank stood", "int \nf(void)\n{\n}\n", {{2, "int f(void)"}}},
      {"high bytes are word characters", "int\n\xE9t\xE9(void)\n{\n}\n", {{2, "int \xE9t\xE9(void)"}}},
  });
}

// A slash can be judged only by the character after it, so the rows put the end of a comment, a
// line break and ordinary text next to it. Over a line break "N/" and "2" give "N/2", with no
// blank, because a slash is no word character.
TEST_P(Scanner, ASlashThatOpensNoCommentIsText) {
  ExpectRows({
      {"a division in an array bound", "int f(int a[N/2])\n{\n return 0;\n}\n", {{1, "int f(int a[N/2])"}}},
      {"a slash right after a closer", "/* a *//int f(void)\n{\n}\n", {{1, "/int f(void)"}}},
      {"a slash before a line break", "int f(int a[N/\n2])\n{\n}\n", {{2, "int f(int a[N/2])"}}},
      {"a slash in a body is dropped", "int f(void)\n{\n x = a / b;\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {5, "int g(void)"}}},
  });
}

// A body ends at the brace that brings the depth back to where it began.
TEST_P(Scanner, BodiesEndWhereTheyBegan) {
  ExpectRows({
      {"functions in a linkage block",
       "extern \"C\" {\nint a(void) { return 0; }\nint b(void) { return 1; }\n}\nint c(void) { return 2; }\n",
       {{1, "int a(void) "}, {2, "int b(void) "}, {4, "int c(void) "}}},
      {"a surplus closing brace", "}\nint f(void)\n{\n}\nint g(void)\n{\n}\n", {{2, "int f(void)"}, {5, "int g(void)"}}},
  });
}

// Only the first live branch of a conditional group is scanned.
TEST_P(Scanner, ConditionalGroups) {
  // Reading both branches of the first row would open two braces and close one, and g would then
  // be lost inside f. In skipped text comments are still followed, so an #endif inside one ends
  // nothing, but quotes and apostrophes are not, so a lone quote cannot hide the #endif. Nested
  // groups are counted by whole words: if "#iffy" counted as a group, the #endif would close that
  // one and g would stay skipped.
  ExpectRows({
      {"branches that each open a brace",
       "#ifdef X\nint f(void) {\n#else\nint f(int a) {\n#endif\n return 0;\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void) "}, {8, "int g(void)"}}},
      {"#if 0 skips its first branch",
       "#if 0\nint dead(void) {}\n#else\nint live(void)\n{\n}\n#endif\nint g(void)\n{\n}\n",
       {{4, "int live(void)"}, {8, "int g(void)"}}},
      {"#if 0 with elif and else",
       "#if 0\nint a(void) {\n#elif X\nint b(void)\n{\n}\n#else\nint c(void) {\n#endif\nint d(void)\n{\n}\n",
       {{4, "int b(void)"}, {10, "int d(void)"}}},
      {"groups nested in skipped text are skipped whole",
       "#ifdef A\nint f(void)\n{\n}\n#else\n#if B\nint g(void) {\n#else\n}\n#endif\n#endif\nint h(void)\n{\n}\n",
       {{2, "int f(void)"}, {12, "int h(void)"}}},
      {"a directive in a comment is no directive",
       "#if 0\n/*\n#endif\n*/\nint dead(void) {\n#endif\nint g(void)\n{\n}\n", {{7, "int g(void)"}}},
      {"quotes are ordinary in skipped text", "#if 0\nchar *s = \"\n#endif\nint g(void)\n{\n}\n", {{4, "int g(void)"}}},
      {"apostrophes are ordinary in skipped text", "#if 0\ndon't {\n#endif\nint g(void)\n{\n}\n",
       {{4, "int g(void)"}}},
      {"a directive counts only at the start of a line",
       "#if 0\nx #endif\n#endif\nint g(void)\n{\n}\n", {{4, "int g(void)"}}},
      {"blanks and comments before the hash", "#if 0\n  /* c */ #endif\nint g(void)\n{\n}\n", {{3, "int g(void)"}}},
      {"a continued line in skipped text", "#if 0\n#define A \\\n#endif\n#endif\nint g(void)\n{\n}\n",
       {{5, "int g(void)"}}},
      {"blanks between hash and word",
       "#  ifdef X\nint f(void) {\n#\telse\nint f(int a) {\n# endif\n return 0;\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void) "}, {8, "int g(void)"}}},
      {"elifdef starts a branch", "#ifdef X\nint f(void) {\n#elifdef Y\n{\n#endif\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void) "}, {7, "int g(void)"}}},
      {"stray branch and endif lines are ignored", "#endif\n#else\nint f(void)\n{\n}\n", {{3, "int f(void)"}}},
      {"a longer word is no directive of a group", "#if 0\n#iffy\n#endif\nint g(void)\n{\n}\n", {{4, "int g(void)"}}},
      {"a group opened in a body", "int f(void)\n{\n#if A\n if (a) {\n#else\n if (b) {\n#endif\n }\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {10, "int g(void)"}}},
  });
}

// The condition must be a single 0 once comments, blanks and splices are taken away; nothing is
// evaluated, so 00, 0L and (0) leave the branch live. The word matters as well: "#ifdef 0" is
// live. A line that goes on after a splice is read to its end, which makes "0 \\\n|| 1" live and
// "0 \\\n" with nothing behind it false.
TEST_P(Scanner, OnlyTheDigitZeroAloneIsFalse) {
  struct Case {
    const char* condition;
    bool skipped;
  };
  const Case cases[] = {
      {"#if 0", true},         {"#if\t0\t", true},    {"#if 0 // off", true}, {"#if /* c */ 0 /* d */", true},
      {"#if 1", false},        {"#if 00", false},     {"#if 0L", false},      {"#if (0)", false},
      {"#if 0/2", false},      {"#if 0 *", false},    {"#if", false},         {"#ifdef 0", false},
      {"#if 0 \\\n|| 1", false}, {"#if 0 \\\n", true},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(c.condition) + "\nint dead(void)\n{\n}\n#endif\nint g(void)\n{\n}\n";
    int shift = 0;
    for (const char* p = c.condition; *p != '\0'; ++p) shift += *p == '\n';
    Reports expected;
    // The function in the branch is expected only where the condition leaves it live; g stands
    // after the #endif and must be found either way, which shows that the group was closed.
    if (!c.skipped) expected.emplace_back(2 + shift, "int dead(void)");
    expected.emplace_back(6 + shift, "int g(void)");
    EXPECT_EQ(Scan(text), expected) << CNotation(c.condition);
  }
}

// A brace after an "=" opens an initializer, never a function.
TEST_P(Scanner, InitializersAreNoFunctions) {
  // The equals sign counts outside parentheses alone: "int t[sizeof(int)] = {" has the parenthesis
  // that would otherwise make it a function, and "int f(int a = 1)" has its sign inside and stays
  // one. The braces nested in the table of casts must give nothing either, although the texts in
  // them are full of parentheses.
  ExpectRows({
      {"a parenthesised array size", "int t[sizeof(int)] = { 1 };\nint g(void)\n{\n}\n", {{2, "int g(void)"}}},
      {"a table of casts",
       "static struct s t[] = {\n { \"a\", (int (*)(void))fa },\n { \"b\", (int (*)(void))fb },\n};\n", {}},
      {"an array of function pointers", "int (*tab[2])(void) = {\n f, g\n};\nint h(void)\n{\n}\n", {{4, "int h(void)"}}},
      {"an equals sign inside parentheses", "int f(int a = 1)\n{\n}\n", {{1, "int f(int a = 1)"}}},
  });
}

// An empty line ends a macro call written without a semicolon, not a header.
TEST_P(Scanner, AnEmptyLineEndsAMacroCall) {
  // The text is dropped not at the empty line itself but by the first character gathered after it.
  // A brace is not such a character, so "X(int a)\n\n{" keeps its header, and a comment gathers
  // nothing, so it leaves the drop to the text that follows it. An open parenthesis or bracket
  // holds the text over the empty line. A line with a comment on it is not empty: "x(a)", the
  // comment line and "int f(void)" join into "x(a)int f(void)".
  ExpectRows({
      {"a macro call before a function", "weak_alias (a, b)\n\nint\nfoo (void)\n{\n}\n", {{4, "int foo (void)"}}},
      {"a header before an empty line keeps its brace", "static U32\nX(int a)\n\n{\n}\n",
       {{3, "static U32 X(int a)"}}},
      {"an open parenthesis spans the empty line", "int f(int a,\n\n int b)\n{\n}\n", {{3, "int f(int a, int b)"}}},
      {"an open bracket spans the empty line", "int f(int a[\n\n 2])\n{\n}\n", {{3, "int f(int a[ 2])"}}},
      {"the line after a directive starts afresh", "x(a)\n#endif\n\nint f(void)\n{\n}\n", {{4, "int f(void)"}}},
      {"the line after a line comment starts afresh", "x(a) // c\n\nint f(void)\n{\n}\n", {{3, "int f(void)"}}},
      {"blanks, tabs and CRs leave a line empty", "x(a)\r\n \t\r\nint f(void)\r\n{\r\n}\r\n", {{3, "int f(void)"}}},
      {"a comment makes its line not empty", "x(a)\n/* c */\nint f(void)\n{\n}\n", {{3, "x(a)int f(void)"}}},
      {"a lone line feed is no empty line", "x(a)\nint f(void)\n{\n}\n", {{2, "x(a)int f(void)"}}},
      {"blanks after the empty line do not drop", "x(a)\n\n  *f(void)\n{\n}\n", {{3, "*f(void)"}}},
      {"a gathered slash drops", "x(a)\n\n/f(void)\n{\n}\n", {{3, "/f(void)"}}},
      {"a comment after the empty line gathers nothing", "x(a)\n\n/* c */ int f(void)\n{\n}\n",
       {{3, "int f(void)"}}},
      {"a semicolon first acts as ever", "x(a)\n\n;int f(void)\n{\n}\n", {{3, "int f(void)"}}},
      {"several macro calls", "A(x)\n\nB(y)\n\nint f(void)\n{\n}\n", {{5, "int f(void)"}}},
      {"an empty text is not dropped", "\n\nint f(void)\n{\n}\n", {{3, "int f(void)"}}},
  });
}

// Nothing is cut: a header of any length is reported whole.
TEST_P(Scanner, LongHeadersAreReportedWhole) {
  // With "int f(" and ")" around the letters the headers are 511, 512 and 513 characters long, one
  // on each side of 512 and one on it; the last two sizes ask for a text that grows many times
  // over.
  for (std::size_t letters : {504u, 505u, 506u, 5000u, 100000u}) {
    const std::string header = "int f(" + std::string(letters, 'a') + ")";
    EXPECT_EQ(Scan(header + "\n{\n}\nint g(void)\n{\n}\n"), (Reports{{1, header}, {4, "int g(void)"}})) << letters;
    EXPECT_EQ(Scan(header + "\n{\n if (x) {\n }\n}\n"), (Reports{{1, header}})) << letters;
  }
}

}  // namespace

namespace {

// The scanner reads sixteen bytes at a time where it can: every stop must
// count wherever it falls in a block. The same text behind pads of every
// length gives the same reports.
TEST_P(Scanner, EveryPositionInABlockCounts) {
  // Closing braces are hidden here in a comment, a string behind an escaped quote, a character
  // literal and a directive, while the one real pair, after the "if", balances. The body of f is
  // therefore still open at the end of this text, and the first brace of the part added after it
  // must close it.
  const std::string body =
      "int f(void)\r\n{\r\n  x = a /\r\n b; /* } */ s = \"}\\\"\"; c = '}'; if (1) { y = 2 * 3; }\r\n"
      "#define Q }\r\n";
  const std::string after = "}\r\nint *\r\ng(int a)\r\n{\r\n}\r\n";
  const Reports expected = {{1, "int f(void)"}, {8, "int *g(int a)"}};
  // The blanks in front move the whole text by a byte each round, through three blocks of sixteen,
  // and are dropped as leading blanks. The letters fall inside f's body, where nothing is
  // gathered; their number runs from 0 to 18 and starts again, so the distance between the two
  // parts changes as well. Pad 20 has 20 blanks and 1 letter.
  for (std::size_t pad = 0; pad < 48; ++pad) {
    const std::string text = std::string(pad, ' ') + body + std::string(pad % 19, 'z') + after;
    const Reports got = Scan(text);
    EXPECT_EQ(got, expected) << "pad " << pad << ": got " << Show(got);
  }
}

// Declaration text is copied between the characters that gathering looks
// at, a block at a time, and runs of blanks are stepped over: wherever a run
// begins or ends in a block, and however long it is, the text is the same.
TEST_P(Scanner, BlankRunsFoldWhereverTheyFall) {
  // The lengths lie on and next to the multiples 16, 32 and 64, where a run fills whole blocks or
  // ends a byte short of or past one.
  for (std::size_t run : {1u, 2u, 3u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    const std::string blanks(run, ' ');
    // Each run has different neighbours: words, a tab, a star, a line feed, a parenthesis, a
    // comma, and a tab and CR together. Whatever its length, a run shrinks to one blank, or to
    // none after the star, since a blank stood before the star already.
    const std::string header = "static" + blanks + "int\t" + blanks + "*\r\n" + blanks + "f" + blanks + "(int" + blanks +
                               "\t\r a" + blanks + ",char" + blanks + "b)";
    for (std::size_t pad = 0; pad < 70; ++pad) {
      const std::string text = "/*" + std::string(pad, '-') + "*/" + header + "\r\n{\r\n}\r\n";
      const Reports got = Scan(text);
      EXPECT_EQ(got, (Reports{{2, "static int *f (int a ,char b)"}})) << "run " << run << ", pad " << pad << ": got " << Show(got);
    }
  }
}

}  // namespace

namespace {

using declex::OpenConstruct;

// Collects nothing: these rows are about the end of the text.
class Ignore final : public declex::ReportConsumer {
 public:
  void OnReport(const declex::Report& /*report*/) override {}
};

std::string Show(const std::vector<declex::OpenAtEnd>& open) {
  // The enumerator's value is the index, so the names must stand in the order of OpenConstruct,
  // and a new enumerator needs its name at the same place here.
  static const char* const kNames[] = {"comment", "string", "char", "body", "open brace", "close brace"};
  std::string shown;
  for (const declex::OpenAtEnd& item : open) {
    shown += std::string(kNames[static_cast<int>(item.construct)]) + "@" + std::to_string(item.line) + " ";
  }
  // Gives an empty list a text of its own, so that a failed comparison with it can be read.
  return shown.empty() ? "nothing open" : shown;
}

// What the text leaves open, outermost first, each with the line it began on.
TEST_P(Scanner, WhatATextLeavesOpen) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<declex::OpenAtEnd> expected;
  };
  const Case cases[] = {
      {"all closed", "int f(void)\n{\n /* c */ s = \"x\"; c = 'y';\n}\n", {}},
      {"empty", "", {}},
      {"a line comment at the end is closed", "int a; // end", {}},
      {"an unclosed comment", "int a;\n/* never\nclosed", {{OpenConstruct::kBlockComment, 1}}},
      {"an unclosed comment in a body", "int f(void)\n{\n x;\n /* c",
       {{OpenConstruct::kBody, 1}, {OpenConstruct::kBlockComment, 3}}},
      {"an unclosed string in a body", "int f(void) {\n s = \"abc\n}\n",
       {{OpenConstruct::kBody, 0}, {OpenConstruct::kStringLiteral, 1}}},
      {"an unclosed string outside", "char *s =\n\"abc", {{OpenConstruct::kStringLiteral, 1}}},
      {"an unclosed character literal", "int f(void)\n{\n\n c = '", {{OpenConstruct::kBody, 1}, {OpenConstruct::kCharLiteral, 3}}},
      {"an unended body", "int f(void)\n{\n if (x) {\n }\n", {{OpenConstruct::kBody, 1}}},
      {"an unended initializer", "int t[] = {\n 1,", {{OpenConstruct::kBody, 0}}},
      {"an unclosed comment in a directive", "#define A /* x\n\nint f(void) {}", {{OpenConstruct::kBlockComment, 0}}},
      {"an unclosed comment in skipped text", "#if 0\n\n/* x\n#endif\n", {{OpenConstruct::kBlockComment, 2}}},
      {"quotes in a directive are no literal", "#define Q \"\nint a;", {}},
      {"an unclosed struct", "struct s {\n int a;\n", {{OpenConstruct::kOpenBrace, 0}}},
      {"the outermost unmatched brace", "struct s {\n struct t {\n  int a;\n };\n struct u {\n",
       {{OpenConstruct::kOpenBrace, 0}}},
      {"a brace opened after the others closed", "struct s { int a; };\n\nstruct t {\n",
       {{OpenConstruct::kOpenBrace, 2}}},
      {"a body in an unclosed linkage block", "extern \"C\" {\nint f(void)\n{\n",
       {{OpenConstruct::kOpenBrace, 0}, {OpenConstruct::kBody, 2}}},
      {"a closed body in an unclosed linkage block", "\nextern \"C\" {\nint f(void)\n{\n}\n",
       {{OpenConstruct::kOpenBrace, 1}}},
      {"the first stray closing brace", "int a;\n}\n}\nint f(void)\n{\n}\n", {{OpenConstruct::kCloseBrace, 1}}},
      {"a stray closing brace, then an unmatched opening one", "}\nstruct s {\n",
       {{OpenConstruct::kCloseBrace, 0}, {OpenConstruct::kOpenBrace, 1}}},
      {"an unended body after a stray brace", "}\nint f(void) {\n",
       {{OpenConstruct::kCloseBrace, 0}, {OpenConstruct::kBody, 1}}},
      {"braces in skipped branches do not count",
       "#ifdef X\nint f(void) {\n#else\nint f(int a) {\n#endif\n return 0;\n}\n", {}},
      {"CR LF lines count the same", "int a;\r\n\r\n/* x\r\n", {{OpenConstruct::kBlockComment, 2}}},
  };
  // One consumer can serve the whole table because it keeps nothing from one scan to the next;
  // what is tested is the value that ScanOn returns.
  Ignore ignore;
  for (const Case& c : cases) {
    const declex::ScanEnd end = declex::ScanOn(CurrentPath(), c.text.c_str(), declex::ScanOptions{}, ignore);
    // Both sides are compared as shown text, so the order of the items counts, and a failure
    // prints names and lines instead of raw bytes.
    EXPECT_EQ(Show(end.open), Show(c.expected)) << c.name << ": input " << CNotation(c.text);
  }
}

// Scan reports what ScanPrototypes, the dialog's entry, reports.
TEST(ScanPrototypes, ScanHandsTheSameReportsToAConsumer) {
  class Collector final : public declex::ReportConsumer {
   public:
    void OnReport(const declex::Report& report) override {
      reports.emplace_back(report.line, std::string(report.text));
      // The pointer must be tested before the next line follows it. ASSERT_NE leaves the function
      // it stands in, which is this callback and not the test, so the scan itself goes on after a
      // failure. The list is expected to be there but empty, as this scan does not ask for every
      // branch.
      ASSERT_NE(report.conditions, nullptr);
      EXPECT_TRUE(report.conditions->empty());
    }
    Reports reports;
  };
  const std::string text = "int f(void)\n{\n}\nextern \"C\" {\nstatic int *\ng(int a) { return 0; }\n}\n";
  Collector collector;
  declex::Scan(text.c_str(), declex::ScanOptions{}, collector);
  EXPECT_EQ(collector.reports, ScanForDialog(text));
  // Two empty lists would be equal too, so the number is checked as well: f, and g inside the
  // linkage block with its header over two lines.
  EXPECT_EQ(collector.reports.size(), 2u);
}

}  // namespace

namespace {

// An everyBranch scan's reports, each with its conditions shown as
// "id:directive|directive;id:directive".
struct BranchReport {
  int line;
  std::string text;
  std::string conditions;
  // Comparing the vectors of reports with EXPECT_EQ needs this operator. A field added to the
  // struct has to be added here, or a difference in it goes unnoticed.
  bool operator==(const BranchReport& other) const {
    return line == other.line && text == other.text && conditions == other.conditions;
  }
};

class BranchCollector final : public declex::ReportConsumer {
 public:
  void OnReport(const declex::Report& report) override {
    std::string shown;
    // Builds the short form that the tables use. Group 1 with "#ifdef O" and group 0x80000001 with
    // "#ifdef X" and "#else" give "1:#ifdef O;A1:#ifdef X|#else". The outer group comes first, and
    // a group lists the directives passed on the way to the branch, so its last one is the branch
    // that was read.
    for (const declex::ConditionGroup& group : *report.conditions) {
      if (!shown.empty()) shown += ";";
      // The groups that a header's alternatives add are numbered apart.
      shown += group.id >= 0x80000000u ? "A" + std::to_string(group.id - 0x80000000u) + ":" : std::to_string(group.id) + ":";
      for (std::size_t i = 0; i < group.directives.size(); ++i) shown += (i == 0 ? "" : "|") + group.directives[i];
    }
    reports.push_back({report.line, std::string(report.text), shown});
  }
  std::vector<BranchReport> reports;
};

std::string Show(const std::vector<BranchReport>& reports) {
  std::string shown;
  for (const BranchReport& r : reports) {
    shown += "(" + std::to_string(r.line) + ", " + CNotation(r.text) + ", [" + r.conditions + "]) ";
  }
  return shown.empty() ? "no report" : shown;
}

// A caller that also wants to know how the scan ended passes `end`, which is overwritten with the
// result; with the default null the result is dropped.
std::vector<BranchReport> ScanEveryBranch(const std::string& text, declex::ScanEnd* end = nullptr) {
  declex::ScanOptions options;
  options.everyBranch = true;
  BranchCollector collector;
  const declex::ScanEnd result = declex::ScanOn(CurrentPath(), text.c_str(), options, collector);
  if (end != nullptr) *end = result;
  return collector.reports;
}

// Every branch of every group is read from the state at the group's first
// directive; after the endif the scan goes on as the first branch read left it.
TEST_P(Scanner, EveryBranchIsRead) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<BranchReport> expected;
  };
  // A later branch carries the directives before it, since reaching #else means that the #ifdef
  // did not hold. The first branch of "#if 0" is left out, but that of "#elif 0" is read, as z in
  // the chain shows. Numbers go to the groups that are read: with A as 1 and "#if 0" as 2, the
  // group C inside the skipped text takes none, and B is 3. A directive's text is normalised as
  // declaration text is, with its comments and splices gone: "# if A && B".
  const Case cases[] = {
      {"branches that each open a brace",
       "#ifdef X\nint f(void) {\n#else\nint f(int a) {\n#endif\n return 0;\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void) ", "1:#ifdef X"}, {3, "int f(int a) ", "1:#ifdef X|#else"}, {8, "int g(void)", ""}}},
      {"#if 0 with #else", "#if 0\nint dead(void) {}\n#else\nint live(void)\n{\n}\n#endif\n",
       {{4, "int live(void)", "1:#if 0|#else"}}},
      {"#if 0 alone", "#if 0\nint dead(void) {}\n#endif\nint g(void) {}\n", {{3, "int g(void) ", ""}}},
      {"a chain of elif",
       "#if A\nint a(void) {}\n#elif B\nint b(void) {}\n#elif 0\nint z(void) {}\n#else\nint c(void) {}\n#endif\n",
       {{1, "int a(void) ", "1:#if A"},
        {3, "int b(void) ", "1:#if A|#elif B"},
        {5, "int z(void) ", "1:#if A|#elif B|#elif 0"},
        {7, "int c(void) ", "1:#if A|#elif B|#elif 0|#else"}}},
      {"nested groups",
       "#ifdef A\n#ifdef B\nint ab(void) {}\n#endif\n#else\nint na(void) {}\n#endif\n",
       {{2, "int ab(void) ", "1:#ifdef A;2:#ifdef B"}, {5, "int na(void) ", "1:#ifdef A|#else"}}},
      {"a group nested in a later branch",
       "#ifdef A\n#else\n#if B\nint b(void) {}\n#else\nint nb(void) {}\n#endif\n#endif\nint z(void) {}\n",
       {{3, "int b(void) ", "1:#ifdef A|#else;2:#if B"},
        {5, "int nb(void) ", "1:#ifdef A|#else;2:#if B|#else"},
        {8, "int z(void) ", ""}}},
      {"groups are numbered in text order", "#if A\n#endif\n#if 0\n#if C\n#endif\n#endif\n#if B\nint f(void) {}\n#endif\n",
       {{7, "int f(void) ", "3:#if B"}}},
      {"a header before the group, its braces in the branches",
       "static int\n#ifdef X\nfoo(void) {\n#else\nbar(void) {\n#endif\n}\n",
       {{2, "static int foo(void) ", "1:#ifdef X"}, {4, "static int bar(void) ", "1:#ifdef X|#else"}}},
      {"a header that spans the group, once per branch",
       "static int\n#ifdef X\nfoo(void)\n#else\nbar(void)\n#endif\n{\n}\n",
       {{6, "static int foo(void)", "A1:#ifdef X"}, {6, "static int bar(void)", "A1:#ifdef X|#else"}}},
      {"identical branches", "#ifdef X\nint f(void) {}\n#else\nint f(void) {}\n#endif\n",
       {{1, "int f(void) ", "1:#ifdef X"}, {3, "int f(void) ", "1:#ifdef X|#else"}}},
      {"directive lines normalised",
       "#  if  A /* c */ &&\\\n  B // d\nint f(void) {}\n#\telse/**/\nint g(void) {}\n#endif\n",
       {{2, "int f(void) ", "1:# if A && B"}, {4, "int g(void) ", "1:# if A && B|# else"}}},
      {"CR LF lines", "#ifdef X\r\nint f(void) {}\r\n#else \r\nint g(void) {}\r\n#endif\r\n",
       {{1, "int f(void) ", "1:#ifdef X"}, {3, "int g(void) ", "1:#ifdef X|#else"}}},
      {"an open literal in a later branch ends with it",
       "#ifdef X\n#else\nchar *s = \"\n#endif\nint g(void) {}\n", {{4, "int g(void) ", ""}}},
      {"a hash mid-line in a later branch ends no outer group",
       "#ifdef X\n#else\nint a #endif\n#endif\nint g(void) {}\n",
       {{4, "int g(void) ", "A1:#ifdef X"}, {4, "int a int g(void) ", "A1:#ifdef X|#else"}}},
      {"a group left open by a later branch ends with it",
       "#ifdef X\n#else\nint a #if Y\n#endif\nint g(void) {}\n",
       {{4, "int g(void) ", "A1:#ifdef X"}, {4, "int a int g(void) ", "A1:#ifdef X|#else"}}},
      {"a branch that clears the text after a blank changes nothing: what survives the clear is kept",
       "#if\n\t#if\n{}\n#endif\n\xff#endif\n(){", {{5, "\xff()", "A1:#if"}, {5, "()", "A1:#if|#else"}}},
      {"a branch that ends as the first but from a clear is no alike branch: the choices around it go",
       "#if\n#endif\n#if\n#if\n#else\n{}\n#else\n(\n#endif\n(){",
       {{9, "()", "2:#if;A1:#if"}, {9, "()", "2:#if;A1:#if|#else"}, {9, "(()", "2:#if;A1:#if|#else|#else"}}},
      {"the brace that ends a body makes its line not empty on every path",
       "{#\n}#if\n#endif\n#if\nf#endif\n(){", {{5, "f()", "A1:#if"}, {5, "()", "A1:#if|#else"}}},
      {"a group opened mid-line starts from the text as its line separates it, in every branch",
       "int#ifdef A\nx\n#else\ny\n#endif\n(void) {}\n",
       {{5, "int x(void) ", "A1:#ifdef A"}, {5, "int y(void) ", "A1:#ifdef A|#else"}}},
      {"a group left open by a later branch after a brace gives back the text as it began",
       "#if\n#else\nc#if\n{}\n#endif\n(){", {{5, "()", "A1:#if"}, {5, "c()", "A1:#if|#else"}}},
      {"a group opened in a body", "int f(void)\n{\n#if A\n if (a) {\n#else\n if (b) {\n#endif\n }\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)", ""}, {10, "int g(void)", ""}}},
      {"a pending old-style header in each branch",
       "int f(a)\nint a;\n#ifdef X\n{\n}\n#else\n{\n}\n#endif\n",
       {{3, "int f(int a)", "1:#ifdef X"}, {6, "int f(int a)", "1:#ifdef X|#else"}}},
      {"a group never closed", "#ifdef X\nint f(void) {}\n#else\nint g(void) {}\n",
       {{1, "int f(void) ", "1:#ifdef X"}, {3, "int g(void) ", "1:#ifdef X|#else"}}},
  };
  for (const Case& c : cases) {
    const std::vector<BranchReport> got = ScanEveryBranch(c.text);
    // The row's name and text go into the message because the cases share one loop, and a failure
    // is not fatal, so the remaining rows still run.
    EXPECT_EQ(got, c.expected) << c.name << ": input " << CNotation(c.text) << "\n  got      " << Show(got)
                               << "\n  expected " << Show(c.expected);
  }
}

// A header whose text a conditional group changes is reported once per
// branch, under the branch's directives (groups the listing adds are shown
// as A1, A2, ...: numbered apart from the text's own).
TEST_P(Scanner, OneHeaderPerBranch) {
  // Holds a row of the table below. The alternatives of one header share the line of the one brace
  // that ends them, so it is the conditions, and mostly the text, that tell them apart.
  struct Case {
    const char* name;
    std::string text;
    // Old-style headers are expected as prototypes whose types went through the default argument
    // promotions: "float f(x, c) float x; char c;" gives "float f(double x, int c)", while the
    // prototype in the other branch keeps float and char as written.
    std::vector<BranchReport> expected;
    // Rows that leave this out expect no such header, and the check below holds them to it.
    std::vector<std::int32_t> warned = {};  // the first lines of headers with too many alternatives
  };
  const std::string seventeen = [] {
    std::string text = "int f(void";
    for (int i = 0; i < 5; ++i) text += "\n#ifdef A" + std::to_string(i) + "\n, int a" + std::to_string(i) + "\n#endif";
    return text + "\n)\n{\n}\n";
  }();
  // A header split by a group that opens inside `open` groups left open.
  auto insideOpen = [](int open, bool alternatives) {
    // `alternatives` chooses the name and the expected reports and has no part in the text, which
    // depends on `open` alone. The caller therefore states on which side of the limit its number
    // lies: 63 open groups leave room for the header's own group, 64 do not.
    Case c{alternatives ? "a header's group inside 63 open ones gives its alternatives"
                        : "a header's group inside 64 open ones: the first branch",
           "", {}, {}};
    // Collects the conditions of the open groups as the collector shows them, each with a
    // semicolon behind it, so that the header's own group can be put straight after them.
    std::string around;
    for (int g = 1; g <= open; ++g) {
      c.text += "#if a\n";
      around += std::to_string(g) + ":#if a;";
    }
    c.text += "int f(int a\n#ifdef X\n, int x\n#endif\n)\n{\n}\n";
    const int brace = open + 5;
    const std::string group = "A1:#ifdef X";
    if (alternatives) {
      c.expected = {{brace, "int f(int a, int x)", around + group}, {brace, "int f(int a)", around + group + "|#else"}};
    } else {
      // Past the limit no group of the header follows, so the last semicolon has to go; the
      // collector writes semicolons only between groups.
      around.pop_back();
      c.expected = {{brace, "int f(int a, int x)", around}};
      c.warned = {open};
    }
    return c;
  };
  // A group without #else still has two alternatives, and the second is shown with an #else that
  // the text does not have. Choices that make no difference disappear: when the branches leave the
  // same header it is reported once, without that group, and the dead branch of "#if 0" adds none.
  // Added groups are numbered anew under each choice: with X and Y in one header, Y is A2 under
  // "#ifdef X" and A3 under its #else, which gives four reports for one brace.
  const Case cases[] = {
      insideOpen(63, true),
      insideOpen(64, false),
      {"alternative headers for one body",
       "#ifdef _WIN32\nstatic unsigned __stdcall thr(void *p)\n#else\nstatic void *thr(void *p)\n#endif\n{ return 0; }\n",
       {{5, "static unsigned __stdcall thr(void *p)", "A1:#ifdef _WIN32"},
        {5, "static void *thr(void *p)", "A1:#ifdef _WIN32|#else"}}},
      {"a group in the parameter list, without #else",
       "static void g(int a\n#ifdef FIXED\n  , int shift\n#endif\n  )\n{ }\n",
       {{5, "static void g(int a , int shift )", "A1:#ifdef FIXED"}, {5, "static void g(int a )", "A1:#ifdef FIXED|#else"}}},
      {"two groups in one header",
       "int f(int a\n#ifdef X\n, int x\n#endif\n#ifdef Y\n, int y\n#endif\n)\n{\n}\n",
       {{8, "int f(int a, int x, int y)", "A1:#ifdef X;A2:#ifdef Y"},
        {8, "int f(int a, int x)", "A1:#ifdef X;A2:#ifdef Y|#else"},
        {8, "int f(int a, int y)", "A1:#ifdef X|#else;A3:#ifdef Y"},
        {8, "int f(int a)", "A1:#ifdef X|#else;A3:#ifdef Y|#else"}}},
      {"a nested group",
       "int f(int a\n#ifdef X\n, int x\n#ifdef Y\n, int y\n#endif\n#endif\n)\n{\n}\n",
       {{8, "int f(int a, int x, int y)", "A1:#ifdef X;A2:#ifdef Y"},
        {8, "int f(int a, int x)", "A1:#ifdef X;A2:#ifdef Y|#else"},
        {8, "int f(int a)", "A1:#ifdef X|#else"}}},
      {"a branch holding a semicolon",
       "#ifdef X\nint a;\nint f(void)\n#else\nint f(int b)\n#endif\n{\n}\n",
       {{6, "int f(void)", "A1:#ifdef X"}, {6, "int f(int b)", "A1:#ifdef X|#else"}}},
      {"#if 0 with #else", "int f(\n#if 0\nint a\n#else\nvoid\n#endif\n)\n{\n}\n", {{7, "int f(void)", ""}}},
      {"#if 0 with #elif",
       "int f(\n#if 0\nint a\n#elif B\nint b\n#endif\n)\n{\n}\n",
       {{7, "int f(int b)", "A1:#if 0|#elif B"}, {7, "int f()", "A1:#if 0|#elif B|#else"}}},
      {"identical branches, once", "#ifdef X\n#define Y 1\n#endif\nint f(void)\n{\n}\n", {{4, "int f(void)", ""}}},
      {"a group before a semicolon changes nothing",
       "#ifdef X\nint a\n#endif\n;\nint f(void)\n{\n}\n", {{5, "int f(void)", ""}}},
      {"a group inside an open one",
       "#ifdef O\nint f(int a\n#ifdef X\n, int x\n#endif\n)\n{\n}\n#endif\n",
       {{6, "int f(int a, int x)", "1:#ifdef O;A1:#ifdef X"}, {6, "int f(int a)", "1:#ifdef O;A1:#ifdef X|#else"}}},
      {"a header begun after a semicolon in an open group's branch",
       "#ifdef O\nint b;\nint f(int a\n#ifdef X\n, int x\n#endif\n)\n{\n}\n#endif\n",
       {{7, "int f(int a, int x)", "1:#ifdef O;A1:#ifdef X"}, {7, "int f(int a)", "1:#ifdef O;A1:#ifdef X|#else"}}},
      {"the same, after a text that an empty line drops",
       "#ifdef O\nint b;\nM(x)\n\nint f(int a\n#ifdef X\n, int x\n#endif\n)\n{\n}\n#endif\n",
       {{9, "int f(int a, int x)", "1:#ifdef O;A1:#ifdef X"}, {9, "int f(int a)", "1:#ifdef O;A1:#ifdef X|#else"}}},
      {"branches that each open a brace change nothing",
       "int\n#ifdef X\nf(void) {\n#else\ng(void) {\n#endif\n}\n",
       {{2, "int f(void) ", "1:#ifdef X"}, {4, "int g(void) ", "1:#ifdef X|#else"}}},
      {"a text that an empty line drops: the character that drops it begins the header",
       "f\n\n#if\nit#if\n#endif\n(){", {{5, "it()", "1:#if"}}},
      {"a header longer than the first block, after a text that an empty line drops",
       "x\n#if A\n\ny" + std::string(600, 'a') + "(void)\n{\n}\n#endif\n",
       {{4, "y" + std::string(600, 'a') + "(void)", "1:#if A"}}},
      {"a group opened in a body and closed outside it changes nothing",
       "#ifdef O\nint f(void) {\n#if A\n#if B\n}\nx) {(g) {}\n#endif\ne\n#endif\n(void) {}\n",
       {{1, "int f(void) ", "1:#ifdef O"}, {5, "(g) ", "1:#ifdef O;2:#if A;3:#if B"}, {9, "e(void) ", "1:#ifdef O"}}},
      {"a header that a later branch of a body's group begins is not the first branch's",
       "int f(void) {\n#ifdef A\n} int h(void)\n#else\n}\n#ifdef B\nint g(int a)\n#else\nint g(long a)\n"
       "#endif\n#endif\n{ }\n",
       {{0, "int f(void) ", ""}, {11, "int h(void)", ""}}},
      {"more than 16 alternatives: the first branches", seventeen,
       {{17, "int f(void, int a0, int a1, int a2, int a3, int a4)", ""}}, {0}},
      {"more than 16 alternatives after a body: the warning names the header's own first line",
       "int g(void)\n{\n  return 0;\n}\n" + seventeen,
       {{1, "int g(void)", ""}, {21, "int f(void, int a0, int a1, int a2, int a3, int a4)", ""}}, {4}},
      {"groups inside a group whose branch ends at another depth give their alternatives",
       "#if\n#elif\n#endif\n#if\n}#if\ni#elif\n#endif\n#if\n#endif\n#endif\n(){",
       {{10, "i()", "A1:#if;A2:#if"},
        {10, "i()", "A1:#if;A2:#if|#else"},
        {10, "()", "A1:#if|#elif;A3:#if"},
        {10, "()", "A1:#if|#elif;A3:#if|#else"},
        {10, "()", "A1:#if|#elif|#else;A4:#if"},
        {10, "()", "A1:#if|#elif|#else;A4:#if|#else"}}},
      {"an old-style alternative: the fdlibm scalb shape, each branch's prototype",
       "#ifdef __STDC__\n#ifdef _SCALB_INT\n\tdouble scalb(double x, int fn)\n#else\n\tdouble scalb(double x, double fn)\n"
       "#endif\n#else\n\tdouble scalb(x,fn)\n#ifdef _SCALB_INT\n\tdouble x; int fn;\n#else\n\tdouble x,fn;\n#endif\n"
       "#endif\n{\n}\n",
       {{14, "double scalb(double x, int fn)", "A1:#ifdef __STDC__;A2:#ifdef _SCALB_INT"},
        {14, "double scalb(double x, double fn)", "A1:#ifdef __STDC__;A2:#ifdef _SCALB_INT|#else"},
        {14, "double scalb(double x, int fn)", "A1:#ifdef __STDC__|#else;A3:#ifdef _SCALB_INT"},
        {14, "double scalb(double x, double fn)", "A1:#ifdef __STDC__|#else;A3:#ifdef _SCALB_INT|#else"}}},
      {"an old-style first branch, promoted, beside a prototype",
       "#ifndef __STDC__\nfloat f(x, c) float x; char c;\n#else\nfloat f(float x, char c)\n#endif\n{ }\n",
       {{5, "float f(double x, int c)", "A1:#ifndef __STDC__"}, {5, "float f(float x, char c)", "A1:#ifndef __STDC__|#else"}}},
      {"an old-style header in one branch, its body on its line",
       "#ifdef A\nint k(a) int a; { return a; }\n#endif\n", {{1, "int k(int a)", "1:#ifdef A"}}},
      {"an old-style text that a header follows before the brace: that header alone",
       "#ifdef A\nint m(a) int a; int n(void) { }\n#endif\n", {{1, "int n(void) ", "1:#ifdef A"}}},
      {"an old-style text in a later branch that a header follows: that header as it stands, its blank kept",
       "#ifdef A\nint n(long x) \n#else\nint m(a) int a; int n(int x) \n#endif\n{ }\n",
       {{5, "int n(long x) ", "A1:#ifdef A"}, {5, "int n(int x) ", "A1:#ifdef A|#else"}}},
      {"an old-style text that a header with an '=' in a literal follows: that header",
       "#ifdef A\nint m(a) int a; f '=' (void) { }\n#endif\n", {{1, "f '=' (void) ", "1:#ifdef A"}}},
      {"a parameter declaration that leaves a parenthesis open ends the kept text: a macro call after it drops",
       "#ifdef A\nint f(a) int (;\nm()\n\nint g(void)\n{\n}\n#endif\n", {{5, "int g(void)", "1:#ifdef A"}}},
      {"a kept old-style text then a literal that looks like a header: the header's prototype",
       "#ifdef A\ni(s) e; \"x(d)d\"; {}\n#endif\n", {{1, "i(int s)", "1:#ifdef A"}}},
      // The text keeps a number and a literal a line apart together, as a digit separator would be.
      {"a kept old-style text then a header with a number and a literal a line apart: that header",
       "#ifdef A\nint m(a) int a; f 9\n'('() { }\n#endif\n", {{2, "f 9'('() ", "1:#ifdef A"}}},
      // After a kept semicolon the text gathers as after a clear there.
      {"a kept semicolon after a blank, then a star and a blank: the star's blank dropped",
       "#ifdef A\nint m(u) int ;* u;{ }\n#endif\n", {{1, "int m(*u)", "1:#ifdef A"}}},
      {"an empty line before a kept semicolon drops nothing",
       "#ifdef A\nint f(int a, long b)\n#else\nint f(a, b) int a\n\n; int b;\n#endif\n{ }\n",
       {{7, "int f(int a, long b)", "A1:#ifdef A"}, {7, "int f(int a, int b)", "A1:#ifdef A|#else"}}},
      // The literal's rule drops a spliced backslash that reading the text again would not.
      {"a kept old-style text then a header with a literal split over a line: that header",
       "#ifdef A\nint m(a) int a; f('\\\\\n') { }\n#endif\n", {{2, "f('\\') ", "1:#ifdef A"}}},
      {"a kept old-style text in a later branch that a literal follows: the first branch's header",
       "#ifdef A\nint n(long x) \n#else\nint m(a) int a; int n(char c = 'x') \n#endif\n{ }\n",
       {{5, "int n(long x) ", ""}}},
      {"declarations that differ only among the parameter declarations: the first branch's",
       "int h(a, b)\n\tint a;\n#ifdef X\n\tlong b;\n#else\n\tshort b;\n#endif\n{\n}\n", {{7, "int h(int a, long b)", ""}}},
  };
  for (const Case& c : cases) {
    declex::ScanEnd end;
    const std::vector<BranchReport> got = ScanEveryBranch(c.text, &end);
    // Checked for every row, so a warning where none is expected fails as well as one that is
    // missing or names the wrong line.
    EXPECT_EQ(end.tooManyAlternatives, c.warned) << c.name;
    EXPECT_EQ(got, c.expected) << c.name << ": input " << CNotation(c.text) << "\n  got      " << Show(got)
                               << "\n  expected " << Show(c.expected);
  }
}

}  // namespace

namespace {

// Each report's comment, as the scan hands it with ScanOptions::comments.
class CommentCollector final : public declex::ReportConsumer {
 public:
  // Adds an entry for every report, an empty one where there is no comment. The place in the list
  // thus tells which definition an entry belongs to, and the length tells how many reports there
  // were.
  void OnReport(const declex::Report& report) override { comments.emplace_back(report.comment); }
  std::vector<std::string> comments;
};

// The path is handed in because a free function has no access to the fixture's CurrentPath().
// `variables` makes the scan report variable definitions too, so "int counter = 0;" then takes an
// entry of its own in the list.
std::vector<std::string> CommentsOf(declex::BulkPath path, const std::string& text, bool everyBranch,
                                    bool variables) {
  declex::ScanOptions options;
  options.comments = true;
  options.variables = variables;
  options.everyBranch = everyBranch;
  CommentCollector collector;
  declex::ScanOn(path, text.c_str(), options, collector);
  return collector.comments;
}

// The comment that documents a definition: the one that ends on the line
// just above its first line, in both readings; one per report.
TEST_P(Scanner, TheCommentAboveEachDefinition) {
  // The comment must have its lines to itself and end on the line just above the header. An empty
  // line, a directive, code or a second comment on the same line breaks the link, and the entry is
  // empty. A run of line comments counts as one and keeps its inner line ends and indentation, but
  // not the blanks before its first mark: "// One.\n  // Two." comes back unchanged. The first
  // line is that of the header as gathered, so after a macro call that an empty line dropped, the
  // comment is looked for above what follows it.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> first;  // the first-branch reading's
    // An empty list is taken to mean the same as `first`, so it cannot stand for a reading without
    // reports. A report without a comment is written as one empty string.
    std::vector<std::string> every;  // the every-branch reading's; as `first` when empty
    // Stands last with a default, so that only the rows about variables need to name it.
    bool variables = false;
  } cases[] = {
      {"a block comment", "/** Adds. */\nint add(int a)\n{\n}\n", {"/** Adds. */"}, {}},
      {"a block comment of several lines, indented", "  /* One.\n   * Two. */  \nint f(void) {}\n",
       {"/* One.\n   * Two. */"}, {}},
      {"a run of line comments", "// One.\n  // Two.\nint f(void) {}\n", {"// One.\n  // Two."}, {}},
      {"only the run right above", "// Old.\n\n// New.\nint f(void) {}\n", {"// New."}, {}},
      {"a line comment under a block comment", "/* Block. */\n// Line.\nint f(void) {}\n", {"// Line."}, {}},
      {"an empty line after it", "/* Apart. */\n\nint f(void) {}\n", {""}, {}},
      {"a blank line after it", "/* Apart. */\n \t\nint f(void) {}\n", {""}, {}},
      {"a directive line after it", "/* Before. */\n#define X 1\nint f(void) {}\n", {""}, {}},
      {"after code on its line", "int x; /* Trailing. */\nint f(void) {}\n", {""}, {}},
      {"after a body's brace on its line", "int g(void) {\n} /* Trailing. */\nint f(void) {}\n", {"", ""}, {}},
      {"a second comment on a line", "/* a */ /* b */\nint f(void) {}\n", {""}, {}},
      {"code after it on its line", "/* Same line. */ int f(void) {}\n", {""}, {}},
      {"after a body", "int g(void)\n{\n  return 0;\n}\n/* F. */\nint f(void) {}\n", {"", "/* F. */"}, {}},
      {"CR LF line ends, kept as they stand", "// One.\r\n// Two.\r\nint f(void)\r\n{\r\n}\r\n",
       {"// One.\r\n// Two."}, {}},
      {"a header of several lines", "/* H. */\nstatic int\nf(int a,\n  int b)\n{\n}\n", {"/* H. */"}, {}},
      {"an old-style definition", "/* Old. */\nint f(a, b)\n  int a;\n  char b;\n{\n}\n", {"/* Old. */"}, {}},
      {"an old-style definition after another", "int g(void) {}\n/* Old. */\nint f(a) int a; {}\n",
       {"", "/* Old. */"}, {}},
      {"after a skipped branch", "#if 0\n/* Gone. */\n#endif\n/* Kept. */\nint f(void) {}\n", {"/* Kept. */"}, {}},
      {"a header split across branches", "/* Opens. */\nint open_port(\n#ifdef _WIN32\nHANDLE h\n#else\nint fd\n#endif\n)\n{\n}\n",
       {"/* Opens. */"}, {"/* Opens. */", "/* Opens. */"}},
      {"a definition in each branch, each with its own",
       "#ifdef A\n/* A. */\nint f(void) {}\n#else\n/* B. */\nint f(void) {}\n#endif\n", {"/* A. */"},
       {"/* A. */", "/* B. */"}},
      // A macro call that an empty line ends is dropped: the header begins after it.
      {"above a macro call that an empty line ended", "/* Alias. */\nweak_alias (a, b)\n\nint f(void) {}\n", {""}, {}},
      {"after a macro call and an empty line", "weak_alias (a, b)\n\n/* F. */\nint f(void) {}\n", {"/* F. */"}, {}},
      {"after two macro calls, each ended by an empty line", "/* A. */\na (x)\n\n/* B. */\nb (y)\n\n/* F. */\nint f(void) {}\n",
       {"/* F. */"}, {}},
      {"after a macro call and an empty line, CR LF", "weak_alias (a, b)\r\n\r\n// F.\r\n// G.\r\nint f(void) {}\r\n",
       {"// F.\r\n// G."}, {}},
      {"an unclosed comment documents nothing", "int f(void) {}\n/* open\n", {""}, {}},
      {"a comment before a variable", "/* Count. */\nint counter = 0;\n/** Adds. */\nint add(int a) {}\n",
       {"/* Count. */", "/** Adds. */"}, {}, true},
      {"before a variable of a type that it defines", "int g(void) {}\n// Origin.\nstruct point { int x, y; } origin;\n",
       {"", "// Origin."}, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommentsOf(CurrentPath(), c.text, false, c.variables), c.first)
        << c.name << ": input " << CNotation(c.text);
    // Reads the same text again with every branch. The lists differ only where a group splits or
    // repeats a definition: a header with two alternatives gives its one comment twice, and
    // definitions in two branches give one comment each.
    EXPECT_EQ(CommentsOf(CurrentPath(), c.text, true, c.variables), c.every.empty() ? c.first : c.every)
        << c.name << " (every branch): input " << CNotation(c.text);
  }
}

}  // namespace
