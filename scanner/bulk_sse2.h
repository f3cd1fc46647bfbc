// The bulk kernels sixteen bytes at a time, with SSE2; the contract is that
// of bulk.h. Only where the processor has SSE2: a build whose baseline lacks
// it turns it on for the files that include this one (paths/*_sse2.cpp),
// after every header whose code others share.
#ifndef DECLEX_BULK_SSE2_H_
#define DECLEX_BULK_SSE2_H_

#include <emmintrin.h>

#include "bulk.h"

namespace declex::bulk {

struct Sse2 {
  static constexpr bool kBulkReads = true;
  static constexpr bool kCopiesRuns = true;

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

  // Sixteen aligned bytes at a time, as the C libraries do: an aligned block
  // never crosses a page, so reading all of the one that holds the NUL is
  // safe, though the bytes around the text are outside it (and outside what
  // the address sanitizer allows).
#if defined(__clang__) || defined(__GNUC__)
  __attribute__((no_sanitize_address))
#endif
  static std::size_t TextLength(const unsigned char* text) {
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    const unsigned char* block = text - (address & 15u);
    const __m128i zero = _mm_setzero_si128();
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                        _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero))) >>
                    (address & 15u);
    if (mask != 0) return static_cast<std::size_t>(__builtin_ctz(mask));
    for (block += 16;; block += 16) {
      // Up to the next 64-byte boundary one block at a time, then four at once:
      // the smallest byte of the four is 0 when any of them holds a NUL.
      if ((reinterpret_cast<std::uintptr_t>(block) & 63u) == 0) {
        for (;; block += 64) {
          const auto* blocks = reinterpret_cast<const __m128i*>(block);
          const __m128i least = _mm_min_epu8(_mm_min_epu8(_mm_load_si128(blocks), _mm_load_si128(blocks + 1)),
                                             _mm_min_epu8(_mm_load_si128(blocks + 2), _mm_load_si128(blocks + 3)));
          if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) != 0) break;
        }
      }
      mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero)));
      if (mask != 0) return static_cast<std::size_t>(block - text) + static_cast<unsigned>(__builtin_ctz(mask));
    }
  }

  // A set as runs of consecutive characters: a run of one is one
  // comparison, a longer one a subtraction and an unsigned minimum, so that
  // a set with long runs costs less than a comparison per character.
  struct Runs {
    unsigned char first[32] = {};
    unsigned char last[32] = {};
    std::size_t count = 0;
    std::size_t cost = 0;  // instructions, besides joining the hits
  };
  static constexpr Runs RunsOf(const StopSet& set) {
    Runs runs;
    for (int ch = 0; ch <= 0xFF; ++ch) {
      if (!set.stops[ch]) continue;
      if (runs.count != 0 && runs.last[runs.count - 1] + 1 == ch) {
        runs.last[runs.count - 1] = static_cast<unsigned char>(ch);
      } else if (runs.count < 32) {
        runs.first[runs.count] = runs.last[runs.count] = static_cast<unsigned char>(ch);
        ++runs.count;
      } else {
        runs.cost = 256;  // too many to keep: compared one by one
        return runs;
      }
    }
    for (std::size_t i = 0; i < runs.count; ++i) {
      runs.cost += runs.first[i] == runs.last[i] ? 1 : runs.first[i] == 0 ? 2 : 3;
    }
    return runs;
  }
  template <const StopSet& set>
  static constexpr Runs kRuns = RunsOf(set);

  template <const StopSet& set>
  static unsigned StopMask(__m128i block) {
    __m128i hits = _mm_setzero_si128();
    if constexpr (kRuns<set>.cost < set.count) {
      for (std::size_t i = 0; i < kRuns<set>.count; ++i) {
        const unsigned char first = kRuns<set>.first[i];
        const unsigned char width = static_cast<unsigned char>(kRuns<set>.last[i] - first);
        if (width == 0) {
          hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(first))));
        } else {
          const __m128i from = first == 0 ? block : _mm_sub_epi8(block, _mm_set1_epi8(static_cast<char>(first)));
          const __m128i within = _mm_min_epu8(from, _mm_set1_epi8(static_cast<char>(width)));
          hits = _mm_or_si128(hits, _mm_cmpeq_epi8(within, from));
        }
      }
    } else {
      for (std::size_t i = 0; i < set.count; ++i) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(set.chars[i])));
    }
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

  template <const StopSet& set>
  static std::uint32_t StopsAhead(const unsigned char* text, std::size_t position, std::size_t length) {
    if (length - position >= 32) {
      const auto* at = reinterpret_cast<const __m128i*>(text + position);
      return StopMask<set>(_mm_loadu_si128(at)) | (StopMask<set>(_mm_loadu_si128(at + 1)) << 16);
    }
    alignas(16) unsigned char ahead[32] = {};
    std::memcpy(ahead, text + position, length - position);
    const auto* at = reinterpret_cast<const __m128i*>(ahead);
    const std::uint32_t stops = StopMask<set>(_mm_load_si128(at)) | (StopMask<set>(_mm_load_si128(at + 1)) << 16);
    return stops | ~((std::uint32_t{1} << (length - position)) - 1);
  }

  template <const StopSet& set>
  static std::size_t SpanOf(const unsigned char* text, std::size_t position, std::size_t length) {
    static_assert(!set.stops[static_cast<unsigned char>('\n')], "a span that would pass line feeds");
    for (; length - position >= 16; position += 16) {
      const unsigned outside =
          ~StopMask<set>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + position))) & 0xFFFFu;
      if (outside != 0) return position + static_cast<unsigned>(__builtin_ctz(outside));
    }
    while (position < length && set.stops[text[position]]) ++position;
    return position;
  }
};


}  // namespace declex::bulk

#endif  // DECLEX_BULK_SSE2_H_
