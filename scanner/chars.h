// The characters of C source as the scanner sees them: one class per byte,
// from which the state machine's dispatch and the bulk kernels' stop sets
// are both computed, so that a new case cannot drift from the stops that
// bring the machine to it. Also the core's one word-character test and its
// blank and trim helpers.
#ifndef DECLEX_CHARS_H_
#define DECLEX_CHARS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace declex {

// What the main loop does with a character; every byte not named here is
// kOther (gathered outside bodies, nothing inside them).
enum CharClass : std::uint8_t {
  kOther,
  kStar,        // may open or close a block comment
  kLineFeed,
  kDoubleQuote,
  kHash,
  kSingleQuote,
  kSemicolon,
  kSlash,       // may open a comment
  kOpenBrace,
  kCloseBrace,
  kBackslash,   // outside bodies, before a line end, joins two lines
  kClassCount,
};

constexpr std::uint32_t Bit(CharClass c) { return 1u << c; }

// Every class that the main loop has a case for.
constexpr std::uint32_t kMachineClasses = ((1u << kClassCount) - 1) & ~Bit(kOther);

struct CharClasses {
  CharClass of[256] = {};
  constexpr CharClasses() {
    of[static_cast<unsigned char>('*')] = kStar;
    of[static_cast<unsigned char>('\n')] = kLineFeed;
    of[static_cast<unsigned char>('"')] = kDoubleQuote;
    of[static_cast<unsigned char>('#')] = kHash;
    of[static_cast<unsigned char>('\'')] = kSingleQuote;
    of[static_cast<unsigned char>(';')] = kSemicolon;
    of[static_cast<unsigned char>('/')] = kSlash;
    of[static_cast<unsigned char>('{')] = kOpenBrace;
    of[static_cast<unsigned char>('}')] = kCloseBrace;
    of[static_cast<unsigned char>('\\')] = kBackslash;
  }
};

inline constexpr CharClasses kCharClasses;

constexpr CharClass ClassOf(unsigned char ch) { return kCharClasses.of[ch]; }

// Letters, digits, "_" and every byte from 0x80: what a name is made of, for
// the scanner and whatever reads its texts.
constexpr bool IsWordChar(unsigned char ch) {
  return ch == '_' || (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
         ch >= 0x80;
}
constexpr bool IsWordChar(char ch) { return IsWordChar(static_cast<unsigned char>(ch)); }

constexpr bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// A blank or a tab.
constexpr bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// `text` without the blanks and tabs at either end.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace declex

#endif  // DECLEX_CHARS_H_
