// The bulk kernels under the scanner. They find positions only: the next
// stop of a set of characters, and the line feeds on the way to it. They
// know nothing of braces, bodies or declarations; the scanner's state
// machine decides what each stop means, and may let a kernel go on past it.
//
// Four forms with one contract: Avx2 (bulk_avx2.h) reads thirty-two bytes a
// register, two registers a step, Sse2 (bulk_sse2.h) sixteen, Portable one,
// and Model reads nothing in bulk at all: the scan one character at a time,
// which the others are checked against. Each scanner build takes one form as
// a type (paths/*.cpp).
#ifndef DECLEX_BULK_H_
#define DECLEX_BULK_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "chars.h"

namespace declex::bulk {

// A set of stop characters, as a constant that has a name: the kernels take
// it as a template argument, so that each set gets its own loop.
struct StopSet {
  char chars[256] = {};
  std::size_t count = 0;
  bool stops[256] = {};

  constexpr void Add(unsigned char ch) {
    if (stops[ch]) return;
    stops[ch] = true;
    chars[count++] = static_cast<char>(ch);
  }
};

// The bytes of the given classes (chars.h), and more bytes by name.
constexpr StopSet StopsOf(std::uint32_t classes, std::string_view more = {}) {
  StopSet set;
  for (int ch = 0; ch <= 0xFF; ++ch) {
    if (ClassOf(static_cast<unsigned char>(ch)) != kOther && (classes & Bit(ClassOf(static_cast<unsigned char>(ch)))) != 0)
      set.Add(static_cast<unsigned char>(ch));
  }
  for (char ch : more) set.Add(static_cast<unsigned char>(ch));
  return set;
}

// The contract of both forms:
//
//   std::size_t ForEachStop<set>(text, position, length, lines, stop)
//
// calls `stop(at)` for each character of `set` at or after `position`, in
// order, until one call returns true, and returns that `at`; `length` when
// none does. `lines` gains the line feeds before the returned position. The
// text need not be padded: nothing at or after `length` is read.
//
//   std::size_t FindStop<set>(text, position, length, lines)
//
// is the first stop of all.

//   std::size_t SpanOf<set>(text, position, length)
//
// is the first position at or after `position` whose character is not in
// `set`, `length` when all are; the set holds no line feed, so no lines pass.
//
//   std::uint32_t StopsAhead<set>(text, position, length)
//
// is the stops of `set` among the 32 characters from `position`, one bit
// each, lowest first; those at or after `length` count as stops. Nothing at
// or after `length` is read.
//
// And, in both forms,
//
//   std::size_t TextLength(text)
//
// is the number of bytes before the first NUL, and kCopiesRuns whether the
// machine copies runs of declaration text (see Portable).

struct Portable {
  static constexpr bool kBulkReads = true;
  // Whether the machine should copy runs of declaration text between the
  // characters that gathering looks at, finding each with a kernel: only
  // where a set of many characters costs no more than one.
  static constexpr bool kCopiesRuns = false;

  static std::size_t TextLength(const unsigned char* text) { return std::strlen(reinterpret_cast<const char*>(text)); }

  template <const StopSet& set, typename Stop>
  static std::size_t ForEachStop(const unsigned char* text, std::size_t position, std::size_t length,
                                 std::int32_t& lines, Stop&& stop) {
    for (; position < length; ++position) {
      const unsigned char ch = text[position];
      if (set.stops[ch] && stop(position)) break;
      lines += ch == '\n';
    }
    return position;
  }

  template <const StopSet& set>
  static std::size_t FindStop(const unsigned char* text, std::size_t position, std::size_t length,
                              std::int32_t& lines) {
    return ForEachStop<set>(text, position, length, lines, [](std::size_t) { return true; });
  }

  template <const StopSet& set>
  static std::uint32_t StopsAhead(const unsigned char* text, std::size_t position, std::size_t length) {
    std::uint32_t stops = 0;
    for (unsigned offset = 0; offset < 32; ++offset) {
      if (length - position <= offset || set.stops[text[position + offset]]) stops |= std::uint32_t{1} << offset;
    }
    return stops;
  }

  template <const StopSet& set>
  static std::size_t SpanOf(const unsigned char* text, std::size_t position, std::size_t length) {
    static_assert(!set.stops[static_cast<unsigned char>('\n')], "a span that would pass line feeds");
    while (position < length && set.stops[text[position]]) ++position;
    return position;
  }
};

// The plain model: the same kernels, never asked to skip anything.
struct Model : Portable {
  static constexpr bool kBulkReads = false;
};

}  // namespace declex::bulk

#endif  // DECLEX_BULK_H_
