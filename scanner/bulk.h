// The bulk kernels under the scanner. They find positions only: the next
// stop of a set of characters, and the line feeds on the way to it. They
// know nothing of braces, bodies or declarations; the scanner's state
// machine decides what each stop means, and may let a kernel go on past it.
//
// Two forms with one contract: Sse2 reads sixteen bytes at a time, Portable
// one. The scanner is built once with each, and the processor picks one.
#ifndef DECLEX_BULK_H_
#define DECLEX_BULK_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// DECLEX_BULK_SSE2: the file that includes this one turned SSE2 on, which a
// target pragma does without defining __SSE2__.
#if defined(__SSE2__) || defined(DECLEX_BULK_SSE2)
#define DECLEX_HAS_SSE2_KERNEL 1
#include <emmintrin.h>
#endif

namespace declex::bulk {

// A set of stop characters, as a constant that has a name: the kernels take
// it as a template argument, so that each set gets its own loop.
using StopSet = std::string_view;

// The set as a table of bytes, for the byte-at-a-time form.
struct StopTable {
  bool stops[256] = {};

  constexpr explicit StopTable(StopSet set) {
    for (char ch : set) stops[static_cast<unsigned char>(ch)] = true;
  }
};

template <const StopSet& set>
inline constexpr StopTable kStopTable{set};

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

struct Portable {
  template <const StopSet& set, typename Stop>
  static std::size_t ForEachStop(const unsigned char* text, std::size_t position, std::size_t length,
                                 std::int32_t& lines, Stop&& stop) {
    for (; position < length; ++position) {
      const unsigned char ch = text[position];
      if (kStopTable<set>.stops[ch] && stop(position)) break;
      lines += ch == '\n';
    }
    return position;
  }

  template <const StopSet& set>
  static std::size_t FindStop(const unsigned char* text, std::size_t position, std::size_t length,
                              std::int32_t& lines) {
    return ForEachStop<set>(text, position, length, lines, [](std::size_t) { return true; });
  }
};

#if defined(DECLEX_HAS_SSE2_KERNEL)

// Only where the processor has SSE2. A build whose baseline lacks it turns
// it on for the one file that uses this form, before including this header.
struct Sse2 {
  // The number of bits set in a 16-bit mask, without a branch or a library call.
  static std::int32_t CountBits16(unsigned mask) {
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return static_cast<std::int32_t>((mask + (mask >> 8)) & 0x1Fu);
  }

  // The line feeds counted per byte lane, of 255 blocks at most.
  static std::int32_t SumLanes(__m128i laneCounts) {
    const __m128i sums = _mm_sad_epu8(laneCounts, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  }

  template <const StopSet& set>
  static unsigned StopMask(__m128i block) {
    __m128i hits = _mm_setzero_si128();
    for (char ch : set) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(ch)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }

  // Offers each stop of one block, `valid` masking the bytes that belong to
  // the text. True when a stop was taken, with `at` and `lines` set.
  template <const StopSet& set, typename Stop>
  static bool OfferBlock(__m128i block, unsigned valid, std::size_t position, std::size_t& at,
                         std::int32_t& lines, Stop& stop, __m128i& laneCounts) {
    const __m128i lineFeeds = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
    for (unsigned mask = StopMask<set>(block) & valid; mask != 0; mask &= mask - 1) {
      const auto offset = static_cast<unsigned>(__builtin_ctz(mask));
      if (stop(position + offset)) {
        const auto lineMask = static_cast<unsigned>(_mm_movemask_epi8(lineFeeds));
        lines += CountBits16(lineMask & ((1u << offset) - 1)) + SumLanes(laneCounts);
        at = position + offset;
        return true;
      }
    }
    laneCounts = _mm_sub_epi8(laneCounts, lineFeeds);
    return false;
  }

  template <const StopSet& set, typename Stop>
  static std::size_t ForEachStop(const unsigned char* text, std::size_t position, std::size_t length,
                                 std::int32_t& lines, Stop&& stop) {
    std::size_t at = 0;
    while (length - position >= 16) {
      // Line feeds of whole blocks are summed per byte lane, 255 blocks at most.
      std::size_t blocks = (length - position) / 16;
      if (blocks > 255) blocks = 255;
      const std::size_t end = position + blocks * 16;
      __m128i laneCounts = _mm_setzero_si128();
      for (; position < end; position += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + position));
        if (OfferBlock<set>(block, 0xFFFFu, position, at, lines, stop, laneCounts)) return at;
      }
      lines += SumLanes(laneCounts);
    }
    // The last bytes, padded with NULs, which no set holds.
    if (position < length) {
      alignas(16) unsigned char last[16] = {};
      std::memcpy(last, text + position, length - position);
      __m128i laneCounts = _mm_setzero_si128();
      const unsigned valid = (1u << (length - position)) - 1;
      const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
      if (OfferBlock<set>(block, valid, position, at, lines, stop, laneCounts)) return at;
      lines += SumLanes(laneCounts);
    }
    return length;
  }

  template <const StopSet& set>
  static std::size_t FindStop(const unsigned char* text, std::size_t position, std::size_t length,
                              std::int32_t& lines) {
    return ForEachStop<set>(text, position, length, lines, [](std::size_t) { return true; });
  }
};

#endif

}  // namespace declex::bulk

#endif  // DECLEX_BULK_H_
