// Old-style definitions are listed as the prototypes they define, and a
// brace with no declaration text before it opens a block that is skipped.
#include "old_style.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "on_every_path.h"
#include "report_rows.h"
#include "test_text.h"

namespace {

// In the rows below, the expected number is the line of the brace that opens the body, counted
// from 0, and not the line of the name.
class OldStyle : public OnEveryPath {};
DECLEX_ON_EVERY_PATH(OldStyle);

TEST_P(OldStyle, DefinitionsGiveTheirPrototypes) {
  // The parameters follow the list of names, and a name without a declaration becomes int. Narrow
  // types take the form in which an old-style call passes them: "g(n, c, x)" with "char c; float
  // x;" gives "int n, int c, double x". Pointers and arrays keep their element type, as in
  // "unsigned char q[10]".
  ExpectRows({
      {"two names", "int f(a, b)\nint a; char *b;\n{\n}\n", {{2, "int f(int a, char *b)"}}},
      {"promotions and an undeclared name", "static long g(n, c, x)\nchar c; float x;\n{\n}\n",
       {{2, "static long g(int n, int c, double x)"}}},
      {"a body with a block", "int ZEXPORT deflateInit_(strm, level)\n    z_streamp strm;\n    int level;\n{\n if (a) {\n }\n}\n",
       {{3, "int ZEXPORT deflateInit_(z_streamp strm, int level)"}}},
      {"a function pointer", "int cmp(a, f)\nint a; int (*f)();\n{\n}\n", {{2, "int cmp(int a, int (*f)())"}}},
      {"two declarators", "unsigned long h(p, q)\nunsigned char *p, q[10];\n{\n}\n",
       {{2, "unsigned long h(unsigned char *p, unsigned char q[10])"}}},
      {"register alone, words in any order", "int f(a, c)\nregister a; char unsigned c;\n{\n}\n",
       {{2, "int f(int a, int c)"}}},
      {"a macro call before it", "FOO(a)\nint x;\nint f(b)\nint b;\n{\n}\n", {{4, "int f(int b)"}}},
      {"a declaration with parentheses before it",
       "static const int n = sizeof(t) / sizeof(t[0]);\nint f(b)\nint b;\n{\n}\n", {{3, "int f(int b)"}}},
      {"then a new-style definition", "int f(a, b)\nint a; int b;\n{\n}\nint g(void)\n{\n}\n",
       {{2, "int f(int a, int b)"}, {5, "int g(void)"}}},
      {"its body is skipped", "int f(a, b)\nint a; int b;\n{\n if (a) {\n }\n}\n", {{2, "int f(int a, int b)"}}},
  });
}

TEST_P(OldStyle, Shapes) {
  // The list decides the order: "f(a, b)" with "long b;" before "char *a;" still gives a first. In
  // "struct s *a, **b, c" each name takes the shared type and its own stars. Promotion drops
  // qualifiers too, so "const volatile char h" becomes "int h", while an unknown name such as uch
  // is kept because its real type cannot be seen. A declaration that holds a literal is ignored,
  // which leaves p as int.
  ExpectRows({
      {"declarations in another order", "char *f(a, b)\nlong b;\nchar *a;\n{\n}\n", {{3, "char *f(char *a, long b)"}}},
      {"a declaration holding a literal declares nothing", "f(p)\"(\"p;{\n}\n", {{0, "f(int p)"}}},
      {"the first declaration counts", "int f(a)\nlong a;\nshort a;\n{\n}\n", {{3, "int f(long a)"}}},
      {"names in a list, with pointers", "int f(a, b, c)\nstruct s *a, **b, c;\n{\n}\n",
       {{2, "int f(struct s *a, struct s **b, struct s c)"}}},
      {"arrays, bounds with stars and calls", "int f(m, v)\nint m[N*2][sizeof(int)]; char v[];\n{\n}\n",
       {{2, "int f(int m[N*2][sizeof(int)], char v[])"}}},
      {"function pointers with named parameters",
       "void sort(base, cmp, h)\nvoid *base;\nint (*cmp)(const void *a, const void *b), h;\n{\n}\n",
       {{3, "void sort(void *base, int (*cmp)(const void *a, const void *b), int h)"}}},
      {"a function returning a pointer to a function", "int f(g)\nint (*(*g)(int))(long);\n{\n}\n",
       {{2, "int f(int (*(*g)(int))(long))"}}},
      {"a pointer to an array", "int f(rows)\nchar (*rows)[8];\n{\n}\n", {{2, "int f(char (*rows)[8])"}}},
      {"qualifiers in the declarator", "int f(p)\nconst char * const p;\n{\n}\n", {{2, "int f(const char *const p)"}}},
      {"narrow types promoted",
       "int f(a, b, c, d, e, g, h)\nsigned char a; short b; short int c; signed short int d;\n"
       "unsigned short e; _Bool g; const volatile char h;\n{\n}\n",
       {{3, "int f(int a, int b, int c, int d, int e, int g, int h)"}}},
      {"wide and unknown types kept",
       "int f(a, b, c, d, e)\nunsigned a; long b; double c; uch d; float *e;\n{\n}\n",
       {{2, "int f(unsigned a, long b, double c, uch d, float *e)"}}},
      {"register float", "int f(x)\nregister float x;\n{\n}\n", {{2, "int f(double x)"}}},
      {"no declaration at all but one", "f(a, b)\nchar *b;\n{\n}\n", {{2, "f(int a, char *b)"}}},
      {"a blank before the parenthesis", "int\nf (a)\nint a;\n{\n}\n", {{3, "int f (int a)"}}},
      {"a comment and a directive between",
       "int f(a, b) /* count */\nint a;\n#ifdef WIDE\nlong b;\n#else\nchar *b;\n#endif\n{\n}\n",
       {{7, "int f(int a, long b)"}}},
      {"all on one line", "int f(a) int a; { return a; }\nint g(void) {}\n",
       {{0, "int f(int a)"}, {1, "int g(void) "}}},
      {"CR LF", "int f(a, b)\r\nint a;\r\nchar *b;\r\n{\r\n}\r\n", {{3, "int f(int a, char *b)"}}},
      {"bytes from 0x80", "int \xE9(\xFF)\nchar \xFF;\n{\n}\n", {{2, "int \xE9(int \xFF)"}}},
  });
}

TEST_P(OldStyle, TextsThatAreNoHeader) {
  // These texts resemble an old-style header up to some point, and none may give a made-up
  // prototype. Where the brace follows a semicolon and no header is pending, it opens a skipped
  // block and nothing is reported. A later header takes the place of a pending one, so G(b) is
  // listed and F(a) is not. With no declarations at all, "f(n, m)" goes out as written, without an
  // int for each name.
  ExpectRows({
      {"a macro call, a declaration and a struct",
       "FOO(a)\nint x;\nstruct s {\n int y;\n};\n{\n}\nint g(void)\n{\n}\n", {{8, "int g(void)"}}},
      {"a prototype", "int f(int a);\n{\n}\nint g(void)\n{\n}\n", {{4, "int g(void)"}}},
      {"a call at file level", "INIT(a, b);\nint c;\n{\n}\n", {}},
      {"an assignment before the parenthesis", "int n = f(a) b;\n{\n}\n", {}},
      {"a number where the name stands", "int 2f(a)\nint a;\n{\n}\n", {}},
      {"a number in the list", "int f(a, 2)\nint a;\n{\n}\n", {}},
      {"an empty list", "int f()\nint a;\n{\n}\n", {}},
      {"a parenthesis after the list", "int f(a) (b);\n{\n}\n", {}},
      {"no word after the list", "int f(a) *;\n{\n}\n", {}},
      {"a closing brace drops it", "F(a)\nint a;\n}\n{\n}\n", {}},
      {"a later header replaces it", "F(a)\nint a;\nG(b)\nchar b;\n{\n}\n", {{4, "G(int b)"}}},
      {"no declarations: as before", "static long f(n, m)\n{\n}\n", {{1, "static long f(n, m)"}}},
      {"a function returning a function pointer", "void (*f(sig))(int)\nint sig;\n{\n}\n", {}},
  });
}

// A brace with nothing before it opens a block that is skipped like a body;
// a brace with text before it keeps its meaning.
TEST_P(OldStyle, ABraceWithNoTextOpensASkippedBlock) {
  // Inner braces are counted, so the "{}" of a function inside a skipped block does not end it,
  // and that function is not listed. The linkage block shows the other side: text stands before
  // its brace, so it is entered and the f in it is found.
  ExpectRows({
      {"after a declaration", "int x;\n{\n if (a) {\n }\n}\nint g(void)\n{\n}\n", {{6, "int g(void)"}}},
      {"at the start", "{\n int f(void) {}\n}\nint g(void)\n{\n}\n", {{4, "int g(void)"}}},
      {"after a body", "int f(void)\n{\n}\n{\n int h(void) {}\n}\nint g(void)\n{\n}\n",
       {{1, "int f(void)"}, {7, "int g(void)"}}},
      {"a struct", "struct s {\n int (*f)(void);\n};\nint g(void)\n{\n}\n", {{4, "int g(void)"}}},
      {"a linkage block", "extern \"C\" {\nint f(a)\nint a;\n{\n}\n}\n", {{3, "int f(int a)"}}},
  });
}

// The header is per-scan state that may be saved and restored.
TEST(OldStyleHeader, ACopyGoesOnAlone) {
  declex::OldStyleHeader header;
  // With no header pending, Take returns null, and the scan can tell from this that a brace
  // belongs to no old-style definition.
  EXPECT_EQ(header.Take(), nullptr);
  // The first call carries the header and the first declaration together, without the semicolon
  // and here without a line break between them. Later calls bring one further declaration each.
  header.OnSemicolon("int f(a, b)int a");
  // Copied while b is still undeclared, so both copies can be completed in different ways.
  const declex::OldStyleHeader saved = header;
  header.OnSemicolon("char *b");
  const char* prototype = header.Take();
  ASSERT_NE(prototype, nullptr);
  EXPECT_STREQ(prototype, "int f(int a, char *b)");
  // Take also ends the pending state. Otherwise a later brace could be given the same prototype
  // again.
  EXPECT_FALSE(header.pending());

  declex::OldStyleHeader restored = saved;
  ASSERT_TRUE(restored.pending());
  // The first declaration of a name counts, so if the copies shared their state, the "char *b"
  // given to the original would win here and "long b" would be ignored.
  restored.OnSemicolon("long b");
  prototype = restored.Take();
  ASSERT_NE(prototype, nullptr);
  EXPECT_STREQ(prototype, "int f(int a, long b)");
}

// A list name spelt twice takes the first declaration for each.
TEST_P(OldStyle, ANameTwiceInTheList) {
  // Each place in the list is looked up separately, so the second a does not fall back to int as
  // an undeclared name would.
  ExpectRows({{"twice", "int f(a, a)\nlong a;\n{\n}\n", {{2, "int f(long a, long a)"}}}});
}

}  // namespace
