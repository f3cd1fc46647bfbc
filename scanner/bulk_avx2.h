// The bulk kernels thirty-two bytes at a time, with AVX2; the contract is
// that of bulk.h. Only where the processor and the system have it
// (CanRun): the files that include this one (paths/*_avx2.cpp) turn it on
// for themselves, after every header whose code others share.
#ifndef DECLEX_BULK_AVX2_H_
#define DECLEX_BULK_AVX2_H_

#include <immintrin.h>

#include "bulk_sse2.h"

namespace declex::bulk {

// The stops of a set among thirty-two bytes, found by looking up each byte's
// two halves in two tables (VPSHUFB) rather than comparing it with each
// stop character in turn; a set of up to three by comparisons.
struct Avx2Stops {
  // A set as two tables of sixteen bytes, looked up by the low and the high
  // half of each byte: one bit per high half that the set's characters
  // have, so that the two entries share a bit exactly for the set's own
  // characters. Up to eight high halves, which every set here keeps to.
  // Each table twice, for both halves of a register.
  struct NibbleTables {
    alignas(32) char low[32] = {};
    alignas(32) char high[32] = {};
    int halves = 0;
  };
  static constexpr NibbleTables TablesOf(const StopSet& set) {
    NibbleTables tables;
    for (int half = 0; half < 16; ++half) {
      bool used = false;
      for (int low = 0; low < 16; ++low) {
        if (!set.stops[half * 16 + low]) continue;
        used = true;
        tables.low[low] = tables.low[low + 16] = static_cast<char>(tables.low[low] | (1 << tables.halves));
      }
      if (used) tables.high[half] = tables.high[half + 16] = static_cast<char>(1 << tables.halves++);
    }
    return tables;
  }
  template <const StopSet& set>
  static constexpr NibbleTables kTables = TablesOf(set);

  template <const StopSet& set>
  static std::uint32_t Lane(__m256i bytes) {
    if constexpr (set.count <= 3) {
      // A few characters: one comparison each is cheaper than the tables.
      __m256i hits = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(set.chars[0]));
      for (std::size_t i = 1; i < set.count; ++i) {
        hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(set.chars[i])));
      }
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
    } else {
      return ByTables<set>(bytes);
    }
  }

  template <const StopSet& set>
  static std::uint32_t ByTables(__m256i bytes) {
    static_assert(kTables<set>.halves <= 8, "a set of more than eight high halves");
    const __m256i lowTable = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTables<set>.low));
    const __m256i highTable = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTables<set>.high));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(bytes, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i both = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high));
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(both, _mm256_setzero_si256())));
  }
};

// The kernels of Sse2, thirty-two bytes a register, sixty-four a step where
// the text is long enough.
struct Avx2 {
  static constexpr bool kBulkReads = true;
  static constexpr bool kCopiesRuns = true;  // any set costs two lookups
  // The NULs of an aligned block of thirty-two bytes, which never crosses a
  // page (see Sse2::TextLength).
#if defined(__clang__) || defined(__GNUC__)
  __attribute__((no_sanitize_address))
#endif
  static std::uint32_t Nuls(const unsigned char* at) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(at)), _mm256_setzero_si256())));
  }

  // As Sse2's, thirty-two aligned bytes at a time, 256 in the loop.
#if defined(__clang__) || defined(__GNUC__)
  __attribute__((no_sanitize_address))
#endif
  static std::size_t TextLength(const unsigned char* text) {
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    const unsigned char* block = text - (address & 31u);
    const __m256i zero = _mm256_setzero_si256();
    std::uint32_t mask = Nuls(block) >> (address & 31u);
    if (mask != 0) return static_cast<std::size_t>(__builtin_ctz(mask));
    for (block += 32;; block += 32) {
      if ((reinterpret_cast<std::uintptr_t>(block) & 255u) == 0) {
        for (;; block += 256) {
          const auto* blocks = reinterpret_cast<const __m256i*>(block);
          const __m256i first =
              _mm256_min_epu8(_mm256_min_epu8(_mm256_load_si256(blocks), _mm256_load_si256(blocks + 1)),
                              _mm256_min_epu8(_mm256_load_si256(blocks + 2), _mm256_load_si256(blocks + 3)));
          const __m256i second =
              _mm256_min_epu8(_mm256_min_epu8(_mm256_load_si256(blocks + 4), _mm256_load_si256(blocks + 5)),
                              _mm256_min_epu8(_mm256_load_si256(blocks + 6), _mm256_load_si256(blocks + 7)));
          if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(first, second), zero)) != 0) break;
        }
      }
      mask = Nuls(block);
      if (mask != 0) return static_cast<std::size_t>(block - text) + static_cast<unsigned>(__builtin_ctz(mask));
    }
  }

  static std::int32_t SumLanes(__m256i laneCounts) {
    const __m256i sums = _mm256_sad_epu8(laneCounts, _mm256_setzero_si256());
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return _mm_cvtsi128_si32(half) + _mm_cvtsi128_si32(_mm_srli_si128(half, 8));
  }

  template <const StopSet& set, typename Stop>
  static bool OfferBlock(__m256i block, std::uint32_t valid, std::size_t position, std::size_t& at,
                         std::int32_t& lines, Stop& stop, __m256i& laneCounts) {
    const __m256i lineFeeds = _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n'));
    for (std::uint32_t mask = Avx2Stops::Lane<set>(block) & valid; mask != 0; mask &= mask - 1) {
      const auto offset = static_cast<unsigned>(__builtin_ctz(mask));
      if (stop(position + offset)) {
        const auto lineMask = static_cast<std::uint32_t>(_mm256_movemask_epi8(lineFeeds));
        lines += __builtin_popcount(lineMask & ((std::uint32_t{1} << offset) - 1)) + SumLanes(laneCounts);
        at = position + offset;
        return true;
      }
    }
    laneCounts = _mm256_sub_epi8(laneCounts, lineFeeds);
    return false;
  }

  // Offers the stops of `mask`, the block at `position`, in order. True when
  // one was taken, with `at` and `lines` set; `lineFeeds` are the block's.
  template <typename Stop>
  static bool OfferMask(std::uint32_t mask, __m256i lineFeeds, std::size_t position, std::size_t& at,
                        std::int32_t& lines, Stop& stop, __m256i laneCounts) {
    for (; mask != 0; mask &= mask - 1) {
      const auto offset = static_cast<unsigned>(__builtin_ctz(mask));
      if (stop(position + offset)) {
        const auto lineMask = static_cast<std::uint32_t>(_mm256_movemask_epi8(lineFeeds));
        lines += __builtin_popcount(lineMask & ((std::uint32_t{1} << offset) - 1)) + SumLanes(laneCounts);
        at = position + offset;
        return true;
      }
    }
    return false;
  }

  template <const StopSet& set, typename Stop>
  static std::size_t ForEachStop(const unsigned char* text, std::size_t position, std::size_t length,
                                 std::int32_t& lines, Stop&& stop) {
    std::size_t at = 0;
    // Sixty-four bytes a step while they last, one test for both halves;
    // each byte lane counts up to two line feeds a step, 127 steps at most.
    while (length - position >= 64) {
      std::size_t steps = (length - position) / 64;
      if (steps > 127) steps = 127;
      const std::size_t end = position + steps * 64;
      __m256i laneCounts = _mm256_setzero_si256();
      for (; position < end; position += 64) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + position));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + position + 32));
        const std::uint32_t firstStops = Avx2Stops::Lane<set>(first);
        const std::uint32_t secondStops = Avx2Stops::Lane<set>(second);
        const __m256i firstLineFeeds = _mm256_cmpeq_epi8(first, _mm256_set1_epi8('\n'));
        const __m256i secondLineFeeds = _mm256_cmpeq_epi8(second, _mm256_set1_epi8('\n'));
        if ((firstStops | secondStops) != 0) {
          if (OfferMask(firstStops, firstLineFeeds, position, at, lines, stop, laneCounts)) return at;
          laneCounts = _mm256_sub_epi8(laneCounts, firstLineFeeds);
          if (OfferMask(secondStops, secondLineFeeds, position + 32, at, lines, stop, laneCounts)) return at;
          laneCounts = _mm256_sub_epi8(laneCounts, secondLineFeeds);
        } else {
          laneCounts = _mm256_sub_epi8(_mm256_sub_epi8(laneCounts, firstLineFeeds), secondLineFeeds);
        }
      }
      lines += SumLanes(laneCounts);
    }
    while (length - position >= 32) {
      std::size_t blocks = (length - position) / 32;
      if (blocks > 255) blocks = 255;
      const std::size_t end = position + blocks * 32;
      __m256i laneCounts = _mm256_setzero_si256();
      for (; position < end; position += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + position));
        if (OfferBlock<set>(block, 0xFFFFFFFFu, position, at, lines, stop, laneCounts)) return at;
      }
      lines += SumLanes(laneCounts);
    }
    if (position < length) {
      alignas(32) unsigned char last[32] = {};
      std::memcpy(last, text + position, length - position);
      __m256i laneCounts = _mm256_setzero_si256();
      const std::uint32_t valid = (std::uint32_t{1} << (length - position)) - 1;
      const __m256i block = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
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
      return Avx2Stops::Lane<set>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + position)));
    }
    alignas(32) unsigned char ahead[32] = {};
    std::memcpy(ahead, text + position, length - position);
    const std::uint32_t stops = Avx2Stops::Lane<set>(_mm256_load_si256(reinterpret_cast<const __m256i*>(ahead)));
    return stops | ~((std::uint32_t{1} << (length - position)) - 1);
  }

  template <const StopSet& set>
  static std::size_t SpanOf(const unsigned char* text, std::size_t position, std::size_t length) {
    static_assert(!set.stops[static_cast<unsigned char>('\n')], "a span that would pass line feeds");
    for (; length - position >= 32; position += 32) {
      const std::uint32_t outside =
          ~Avx2Stops::Lane<set>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + position)));
      if (outside != 0) return position + static_cast<unsigned>(__builtin_ctz(outside));
    }
    while (position < length && set.stops[text[position]]) ++position;
    return position;
  }
};



}  // namespace declex::bulk

#endif  // DECLEX_BULK_AVX2_H_
