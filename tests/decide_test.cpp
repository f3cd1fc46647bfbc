// The evaluator of conditional directives under given names: each operator,
// the three values, and the lines it does not read.
#include "decide.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using declex::Decision;

// A=1 B=0 given defined, C=2 and N=-1; U undefined; X not given.
struct Given {
  // Shared by the tests as a const fixture, so a test can't change the names for another one.
  declex::Definitions definitions;
  Given() {
    definitions.Define("A", {1, false});
    definitions.Define("B", {0, false});
    definitions.Define("C", {2, false});
    // All 64 bits set and marked signed, which is -1. The rows use it both ways: "N < 0" is true,
    // while in "N < 0u" the unsigned operand turns it into the largest 64-bit value, and the
    // result is false.
    definitions.Define("N", {static_cast<std::uint64_t>(-1), false});
    definitions.Undefine("U");
  }
};

// Turns the enum into a word, so a failed check prints "true" or "unknown" instead of a number.
const char* NameOf(Decision decision) {
  return decision == Decision::kTrue ? "true" : decision == Decision::kFalse ? "false" : "unknown";
}

TEST(Decide, EachOperatorInThreeValues) {
  // Unknown gives way only where the other side settles the result: "X && B" is false because B is
  // 0, in either order, but "A && X" stays unknown. "X ? 1 : 1" is unknown even though both arms
  // agree. What can't be computed is unknown too, such as "1 / B" with B at 0 or a sum past the
  // signed 64-bit range. The operators & and << aren't evaluated, yet "B && (A << 1)" is false,
  // since B alone decides it.
  const struct {
    const char* directive;
    Decision expected;
  } rows[] = {
      {"#ifdef A", Decision::kTrue},        {"#ifdef U", Decision::kFalse},      {"#ifdef X", Decision::kUnknown},
      {"#ifndef A", Decision::kFalse},      {"#ifndef U", Decision::kTrue},      {"#elifdef B", Decision::kTrue},
      {"#elifndef U", Decision::kTrue},     {"#ifdef A B", Decision::kUnknown},  {"#else", Decision::kTrue},
      {"#if defined A", Decision::kTrue},   {"#if defined(U)", Decision::kFalse}, {"#if defined ( X )", Decision::kUnknown},
      {"#if A", Decision::kTrue},           {"#if B", Decision::kFalse},         {"#if U", Decision::kFalse},
      {"#if X", Decision::kUnknown},        {"#if !A", Decision::kFalse},        {"#if !X", Decision::kUnknown},
      {"#if A && B", Decision::kFalse},     {"#if A || B", Decision::kTrue},     {"#if B && X", Decision::kFalse},
      {"#if X && B", Decision::kFalse},     {"#if A || X", Decision::kTrue},     {"#if X || A", Decision::kTrue},
      {"#if A && X", Decision::kUnknown},   {"#if B || X", Decision::kUnknown},
      {"#if defined(U) && X", Decision::kFalse},  // defined(A) && B, A undefined, B unknown
      {"#if C == 2", Decision::kTrue},      {"#if C != 2", Decision::kFalse},    {"#if C < 3", Decision::kTrue},
      {"#if C > 3", Decision::kFalse},      {"#if C <= 2", Decision::kTrue},     {"#if C >= 3", Decision::kFalse},
      {"#if C + 1 == 3", Decision::kTrue},  {"#if C - 3 == -1", Decision::kTrue}, {"#if C * 3 == 6", Decision::kTrue},
      {"#if 7 / C == 3", Decision::kTrue},  {"#if 7 % C == 1", Decision::kTrue}, {"#if 1 / B", Decision::kUnknown},
      {"#if A ? B : 1", Decision::kFalse},  {"#if B ? X : 1", Decision::kUnknown},  {"#if X ? 1 : 1", Decision::kUnknown}, {"#if B ? 0 : 2", Decision::kTrue},
      {"#if (A || X) && !(B)", Decision::kTrue}, {"#if 1 + 2 * 3 == 7", Decision::kTrue},
      {"#if N < 0", Decision::kTrue},       {"#if N < 0u", Decision::kFalse},    {"#if 0x10 == 16 && 010 == 8", Decision::kTrue},
      {"#if 0b11 == 3UL", Decision::kTrue}, {"#if 10LL > 9ull", Decision::kTrue}, {"#if 1.0", Decision::kUnknown},
      {"#if 1X", Decision::kUnknown},       {"#if F(A)", Decision::kUnknown},    {"#if B && F(A)", Decision::kFalse},
      {"#if __has_include(<x.h>) || A", Decision::kTrue}, {"#if 'a' == 97", Decision::kUnknown},
      {"#if A & 1", Decision::kUnknown},    {"#if B && (A << 1)", Decision::kFalse}, {"#if (A", Decision::kUnknown},
      {"#if A )", Decision::kUnknown},      {"#if", Decision::kUnknown},         {"#elif A", Decision::kTrue},
      {"# if  A", Decision::kTrue},         {"#if 9223372036854775807 + 1", Decision::kUnknown},
      {"#if 0", Decision::kFalse},          {"#if 1", Decision::kTrue},          {"#include <A>", Decision::kUnknown},
  };
  const Given given;
  declex::Decider decider(given.definitions);
  // Fatal, because the answers below mean nothing if the decider couldn't be set up.
  ASSERT_FALSE(decider.failed());
  for (const auto& row : rows) {
    // Compares the words and not the pointers. One decider serves all rows, so a Decide must not
    // affect the next.
    EXPECT_STREQ(NameOf(decider.Decide(row.directive)), NameOf(row.expected)) << row.directive;
  }
}

// A #define or #undef of a given name makes it unknown from there on.
TEST(Decide, DefinedInTheTextIsUnknown) {
  const Given given;
  declex::Decider decider(given.definitions);
  // Neither this line nor the include defines a given name, so A must still be decided afterwards.
  decider.Note("#define X 1");
  decider.Note("#include <A>");
  EXPECT_EQ(decider.Decide("#if A"), Decision::kTrue);
  // A macro with parameters counts as well. Afterwards both the value of A and whether it is
  // defined are unknown.
  decider.Note("#define A(x) x");
  EXPECT_EQ(decider.Decide("#if A"), Decision::kUnknown);
  EXPECT_EQ(decider.Decide("#ifdef A"), Decision::kUnknown);
  // An undef counts even for U, which was given as undefined, and the blank after the '#' doesn't
  // hide it. B, not touched by any line, keeps its value.
  decider.Note("# undef U");
  EXPECT_EQ(decider.Decide("#if defined U"), Decision::kUnknown);
  EXPECT_EQ(decider.Decide("#if B"), Decision::kFalse);
}

// Names are taken in the order given, as with options on a command line: A ends undefined despite
// its earlier value, and B ends as 5.
TEST(Decide, TheLastNameGivenHolds) {
  declex::Definitions definitions;
  definitions.Define("A", {3, false});
  definitions.Undefine("A");
  definitions.Define("B", {1, false});
  definitions.Define("B", {5, false});
  declex::Decider decider(definitions);
  EXPECT_EQ(decider.Decide("#ifdef A"), Decision::kFalse);
  EXPECT_EQ(decider.Decide("#if B == 5"), Decision::kTrue);
}

// Valid rows write 42 in four bases, for example "052" as 5 * 8 + 2. A hexadecimal literal too
// large for the signed range becomes unsigned without a suffix, while the same number in decimal
// is refused unless it has a "u". One more than the 64-bit maximum is refused even then. Also
// refused are "08", as 8 is no octal digit, "0x" with no digits, and the mixed-case suffix "lL".
TEST(Decide, IntegerLiterals) {
  const struct {
    const char* text;
    bool valid;
    std::uint64_t bits;
    bool isUnsigned;
  } rows[] = {
      {"0", true, 0, false},   {"42", true, 42, false},  {"0x2A", true, 42, false}, {"052", true, 42, false},
      {"0b101010", true, 42, false}, {"42u", true, 42, true}, {"42LLU", true, 42, true}, {"42lu", true, 42, true},
      {"18446744073709551615u", true, UINT64_MAX, true}, {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX, true},
      {"18446744073709551615", false, 0, false}, {"18446744073709551616u", false, 0, false},
      {"08", false, 0, false}, {"1X", false, 0, false}, {"abc", false, 0, false}, {"", false, 0, false},
      {"0x", false, 0, false}, {"42lL", false, 0, false}, {"42uu", false, 0, false},
  };
  for (const auto& row : rows) {
    // A fresh value for each row, so a result can't be left over from the row before.
    declex::PreprocessorValue value;
    EXPECT_EQ(declex::ParseIntegerLiteral(row.text, value), row.valid) << row.text;
    // For refused literals the table's bits and sign are mere fillers and aren't compared.
    if (row.valid) {
      EXPECT_EQ(value.bits, row.bits) << row.text;
      EXPECT_EQ(value.isUnsigned, row.isUnsigned) << row.text;
    }
  }
}

}  // namespace
