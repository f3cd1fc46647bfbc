/*
 * Holds the listing to exact bytes, both as composed from a whole document and as built piece by
 * piece. Documents go through ComposeListing into a MemorySink, and the result must be kOpening,
 * then each header followed by ";\r\n", then kClosing. The sinks are tested on their own for
 * refusal, reserved room and termination. The CommandListing tests build the same text from a
 * ListingFrame by calling opening, prototype lines and closing in that order, and check the
 * helpers that derive a guard, judge names and find static.
 */
#include "listing.h"

#include <gtest/gtest.h>

#include <string>

#include "test_text.h"

namespace {

// The opening is 34 bytes and the closing 12, so a listing with no prototype has 46.
const std::string kOpening = "#ifndef FOO_H_\r\n#define FOO_H_\r\n\r\n";
const std::string kClosing = "\r\n#endif\r\n\r\n";

// The string is built from data and size, so a NUL inside the listing would show up in the
// comparison instead of cutting it short.
std::string Listing(const std::string& document) {
  MemorySink sink;
  EXPECT_TRUE(ComposeListing(document.c_str(), sink));
  return std::string(sink.data(), sink.size());
}

TEST(Listing, TwoFunctions) {
  const std::string listing = Listing(
      "int add(int a, int b)\n{\n return a + b;\n}\nvoid hello(void)\n{\n puts(\"hello\");\n}\n");
  EXPECT_EQ(listing, kOpening + "int add(int a, int b);\r\nvoid hello(void);\r\n" + kClosing);
  // 46 bytes of frame, 21 + 3 for the first header with its ";\r\n", and 16 + 3 for the second.
  EXPECT_EQ(listing.size(), 89u);
}

TEST(Listing, NoFunctionGivesTheFrameAlone) {
  // A declaration that ends in a semicolon has no body, so even a function declared extern adds no
  // line.
  for (const char* document : {"", "/* only a comment */\n", "int x;\nextern int f(void);\n"}) {
    const std::string listing = Listing(document);
    EXPECT_EQ(listing, kOpening + kClosing) << CNotation(document);
    EXPECT_EQ(listing.size(), 46u);
  }
}

TEST(Listing, HeadersLandAsTheyAre) {
  const struct {
    const char* name;
    std::string document;
    std::string lines;
  } rows[] = {
      {"duplicates stay, line numbers never show", "int f(void)\n{\n}\nint f(void)\n{\n}\n",
       "int f(void);\r\nint f(void);\r\n"},
      {"a percent sign is no format", "int f(int a[N%2])\n{\n}\n", "int f(int a[N%2]);\r\n"},
      {"a percent s is no format either", "int f(int a[N%s%n])\n{\n}\n", "int f(int a[N%s%n]);\r\n"},
      {"high bytes", "int f(int \x80\xE9\xFF)\n{\n}\n", "int f(int \x80\xE9\xFF);\r\n"},
      {"a trailing blank is kept", "int f(void) {\n}\n", "int f(void) ;\r\n"},
      {"the order of the document", "int b(void){}\nint a(void){}\nint c(void){}\n",
       "int b(void);\r\nint a(void);\r\nint c(void);\r\n"},
  };
  // Header text reaches the listing as data, never as a format. It runs up to the opening brace,
  // which is why "int f(void) {" gives "int f(void) ;" with the blank before the semicolon.
  for (const auto& row : rows) {
    EXPECT_EQ(Listing(row.document), kOpening + row.lines + kClosing) << row.name;
  }
}

// Every line keeps its terminator, whatever the length of its header.
TEST(Listing, LongHeadersKeepTheirTerminator) {
  // "int f(" and ")" take 7 characters, so 507 makes 500 letters. With the 3 bytes of ";\r\n",
  // lengths 507 to 512 make lines of 510 to 515 bytes, stepping across 512 one byte at a time.
  for (std::size_t length : {507u, 508u, 509u, 510u, 511u, 512u, 4096u, 70000u}) {
    const std::string header = "int f(" + std::string(length - 7, 'a') + ")";
    ASSERT_EQ(header.size(), length);
    // With a line after it, a lost terminator would run the long header into the next prototype;
    // below, the long header is the last line before the closing.
    EXPECT_EQ(Listing(header + "\n{\n}\nint g(void)\n{\n}\n"),
              kOpening + header + ";\r\nint g(void);\r\n" + kClosing)
        << length;
    EXPECT_EQ(Listing(header + "\n{\n}\n"), kOpening + header + ";\r\n" + kClosing) << length;
  }
}

TEST(Listing, EmitOutsideAListingAppendsNothing) {
  EXPECT_EQ(EmitPrototypeLine(0, "int f(void)"), 0);
}

TEST(Listing, AppendFormatsAnyLength) {
  MemorySink sink;
  const std::string piece(10000, 'x');
  EXPECT_NE(AppendListingText(sink, "<%s>", piece.c_str()), 0);
  // Appending nothing still counts as success; zero would mean failure.
  EXPECT_NE(AppendListingText(sink, "%s", ""), 0);
  EXPECT_EQ(std::string(sink.data(), sink.size()), "<" + piece + ">");
  // The terminating NUL lies just past size and is not counted in it.
  EXPECT_EQ(sink.data()[sink.size()], '\0');
}

class RefusingSink final : public ListingSink {
 public:
  bool Append(const char*, std::size_t) override { return false; }
};

TEST(Listing, ASinkThatRefusesFailsTheListing) {
  RefusingSink sink;
  EXPECT_FALSE(ComposeListing("int f(void) {}\n", sink));
  MemorySink after;  // the refusal does not outlive its listing
  EXPECT_TRUE(ComposeListing("int f(void) {}\n", after));
}

TEST(MemorySink, StartsEmptyAndTerminated) {
  MemorySink sink;
  EXPECT_EQ(sink.size(), 0u);
  // Data must point to a readable empty string even before the first append: a null pointer would
  // fail this comparison.
  EXPECT_STREQ(sink.data(), "");
  EXPECT_FALSE(sink.failed());
}

// Room reserved ahead changes nothing in the listing; room that cannot be
// had is refused without failing the sink.
TEST(MemorySink, ReserveKeepsTheListing) {
  const std::string document = "int f(void)\n{\n}\nint g(int a)\n{\n}\n";
  // 0 and 1 are too small, so the sink must still grow; 1 << 20 holds the whole listing; the
  // largest size_t cannot be allocated, and the sink must stay usable after that refusal.
  for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, static_cast<std::size_t>(-1)}) {
    MemorySink sink;
    EXPECT_EQ(sink.Reserve(capacity), capacity != static_cast<std::size_t>(-1)) << capacity;
    EXPECT_FALSE(sink.failed());
    EXPECT_TRUE(ComposeListing(document.c_str(), sink));
    EXPECT_EQ(std::string(sink.data(), sink.size()), Listing(document)) << capacity;
  }
}

// The command's frame with its defaults is the dialog's listing.
TEST(CommandListing, TheDefaultFrameIsTheDialogs) {
  const ListingFrame frame;
  MemorySink sink;
  EXPECT_TRUE(AppendListingOpening(sink, frame));
  EXPECT_TRUE(AppendPrototypeLine(sink, "int add(int a, int b)", frame));
  EXPECT_TRUE(AppendPrototypeLine(sink, "void hello(void)", frame));
  EXPECT_TRUE(AppendListingClosing(sink, frame));
  EXPECT_EQ(std::string(sink.data(), sink.size()),
            Listing("int add(int a, int b)\n{\n}\nvoid hello(void)\n{\n}\n"));
}

// The extern "C" block opens inside the guard and closes before its #endif, and each line, the
// added ones too, takes the frame's line end.
TEST(CommandListing, GuardAndLineEndApplyToTheExternCFrame) {
  ListingFrame frame;
  frame.guard = "G";
  frame.eol = "\n";
  frame.externC = true;
  MemorySink sink;
  AppendListingOpening(sink, frame);
  AppendPrototypeLine(sink, "int f(void)", frame);
  AppendListingClosing(sink, frame);
  EXPECT_EQ(std::string(sink.data(), sink.size()),
            "#ifndef G\n#define G\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\nint f(void);\n"
            "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n\n");
}

// The guard comes from the last path component, after either kind of slash, without its last
// extension. Letters become capitals, every byte that is no ASCII letter or digit becomes an
// underscore, and "_H_" is appended. Unless the name starts with a letter, "H_" goes in front:
// "2nd.c" gives "H_2ND_H_", and the empty name of "dir/" gives "H__H_". The dot that starts
// ".hidden" begins no extension.
TEST(CommandListing, GuardFromFileName) {
  const struct {
    const char* path;
    const char* guard;
  } rows[] = {
      {"foo.c", "FOO_H_"},
      {"src/my-util.c", "MY_UTIL_H_"},
      {"include/my-util.h", "MY_UTIL_H_"},
      {"C:\\src\\win.c", "WIN_H_"},
      {"lib.tar.c", "LIB_TAR_H_"},
      {"noext", "NOEXT_H_"},
      {"a.b/Mixed Case.C", "MIXED_CASE_H_"},
      {"2nd.c", "H_2ND_H_"},
      {"_private.c", "H__PRIVATE_H_"},
      {".hidden", "H__HIDDEN_H_"},
      {"dir/", "H__H_"},
      {"caf\xC3\xA9.c", "CAF___H_"},
      {"x+y=z.c", "X_Y_Z_H_"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(GuardFromFileName(row.path), row.guard) << row.path;
    EXPECT_TRUE(IsIdentifier(GuardFromFileName(row.path))) << row.path;
  }
}

TEST(CommandListing, IsIdentifier) {
  for (const char* name : {"FOO_H_", "_x", "a1", "Z"}) EXPECT_TRUE(IsIdentifier(name)) << name;
  for (const char* name : {"", "1a", "a-b", "a b", "a$", "caf\xC3\xA9"}) EXPECT_FALSE(IsIdentifier(name)) << name;
  // Identifiers all, but no #define may take them.
  for (const char* name : {"defined", "__VA_ARGS__", "__FILE__", "__STDC__", "__cplusplus", "__has_include", "int",
                           "while", "_Bool", "nullptr", "class", "xor_eq", "co_await"}) {
    EXPECT_TRUE(IsIdentifier(name)) << name;
    EXPECT_FALSE(IsMacroName(name)) << name;
  }
  // Near misses of the reserved names: case and the full spelling count, so "INT" and "integer"
  // pass. "1a" fails both checks.
  for (const char* name : {"FOO_H_", "_x", "definedX", "__FILE", "1a", "INT", "integer", "Class"}) EXPECT_EQ(IsMacroName(name), IsIdentifier(name)) << name;
}

// Only the whole word static outside parentheses counts, wherever it stands among the specifiers.
// Underscore and "$" belong to a word, so "static_int" and "$static" do not match, and "int
// a[static 3]" inside a parameter list says nothing about the function's linkage. A surplus
// closing parenthesis must not hide a static that follows it.
TEST(CommandListing, DeclaresStatic) {
  const struct {
    const char* header;
    bool isStatic;
  } rows[] = {
      {"static int f(void)", true},
      {"static inline int f(void)", true},
      {"int static f(void)", true},
      {"inline static\tint f(void)", true},
      {"STATIC_ASSERT_T f(void)", false},
      {"int staticky(void)", false},
      {"int f_static(void)", false},
      {"static_int f(void)", false},
      {"int $static(void)", false},
      {"int f(int a[static 3])", false},
      {"int f(int (*g)(int a[static 3]))", false},
      {"void (*pick(int a[static 1]))(static_t)", false},
      {"int f(void)) static", true},
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(DeclaresStatic(row.header), row.isStatic) << row.header;
}

}  // namespace
