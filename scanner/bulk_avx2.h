// The bulk kernels by blocks of 64 bytes (bulk_blocks.h), thirty-two bytes
// at a time with AVX2. Only where the processor and the system have it
// (CanRun): the files that include this one (paths/*_avx2.cpp) turn it on
// for themselves, after every header whose code others share.
#ifndef DECLEX_BULK_AVX2_H_
#define DECLEX_BULK_AVX2_H_

#include <immintrin.h>

#include "bulk_blocks.h"
#include "bulk_sse2.h"

namespace declex::bulk {

struct Avx2Lanes {
  // Every processor with AVX2 has the instruction (CanRun checks it too).
  static std::int32_t CountBits(std::uint64_t mask) { return __builtin_popcountll(mask); }

  static std::size_t TextLength(const unsigned char* text) { return Sse2Lanes::TextLength(text); }

  // A set as two tables of sixteen bytes, looked up by the low and the high
  // half of each byte: one bit per high half that the set's characters
  // have, so that the two entries share a bit exactly for the set's own
  // characters. Up to eight high halves, which every set here keeps to.
  struct NibbleTables {
    char low[16] = {};
    char high[16] = {};
    int halves = 0;
  };
  static constexpr NibbleTables TablesOf(const StopSet& set) {
    NibbleTables tables;
    for (int half = 0; half < 16; ++half) {
      bool used = false;
      for (int low = 0; low < 16; ++low) {
        if (!set.stops[half * 16 + low]) continue;
        used = true;
        tables.low[low] = static_cast<char>(tables.low[low] | (1 << tables.halves));
      }
      if (used) tables.high[half] = static_cast<char>(1 << tables.halves++);
    }
    return tables;
  }
  template <const StopSet& set>
  static constexpr NibbleTables kTables = TablesOf(set);

  template <const StopSet& set>
  static std::uint32_t Lane(__m256i bytes) {
    static_assert(kTables<set>.halves <= 8, "a set of more than eight high halves");
    constexpr NibbleTables tables = kTables<set>;
    const __m256i lowTable = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.low)));
    const __m256i highTable =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.high)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(bytes, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i both = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high));
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(both, _mm256_setzero_si256())));
  }

  template <const StopSet& set>
  static void Classify(const unsigned char* block, std::uint64_t& stops, std::uint64_t& lineFeeds) {
    const auto* lanes = reinterpret_cast<const __m256i*>(block);
    const __m256i low = _mm256_loadu_si256(lanes), high = _mm256_loadu_si256(lanes + 1);
    stops = std::uint64_t{Lane<set>(low)} | (std::uint64_t{Lane<set>(high)} << 32);
    const __m256i lf = _mm256_set1_epi8('\n');
    lineFeeds = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)))} |
                (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)))} << 32);
  }
};

using Avx2 = Blocks<Avx2Lanes>;

}  // namespace declex::bulk

#endif  // DECLEX_BULK_AVX2_H_
