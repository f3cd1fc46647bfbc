// The bulk kernels by blocks of 64 bytes (bulk_blocks.h), sixteen bytes at a
// time with SSE2. Only where the processor has SSE2: a build whose baseline lacks
// it turns it on for the files that include this one (paths/*_sse2.cpp),
// after every header whose code others share.
#ifndef DECLEX_BULK_SSE2_H_
#define DECLEX_BULK_SSE2_H_

#include <emmintrin.h>

#include "bulk_blocks.h"

namespace declex::bulk {

// The masks of a block of 64 bytes, sixteen at a time.
struct Sse2Lanes {
  // The number of bits set, without a branch or a library call (SSE2 comes
  // without the instruction).
  static std::int32_t CountBits(std::uint64_t mask) {
    mask = mask - ((mask >> 1) & 0x5555555555555555u);
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::int32_t>((mask * 0x0101010101010101u) >> 56);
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

  template <const StopSet& set>
  static unsigned Lane(__m128i bytes) {
    __m128i hits = _mm_setzero_si128();
    for (std::size_t i = 0; i < set.count; ++i) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(set.chars[i])));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }

  template <const StopSet& set>
  static void Classify(const unsigned char* block, std::uint64_t& stops, std::uint64_t& lineFeeds) {
    const auto* lanes = reinterpret_cast<const __m128i*>(block);
    const __m128i b0 = _mm_loadu_si128(lanes), b1 = _mm_loadu_si128(lanes + 1);
    const __m128i b2 = _mm_loadu_si128(lanes + 2), b3 = _mm_loadu_si128(lanes + 3);
    stops = (std::uint64_t{Lane<set>(b0) | Lane<set>(b1) << 16}) |
            (std::uint64_t{Lane<set>(b2) | Lane<set>(b3) << 16} << 32);
    const __m128i lf = _mm_set1_epi8('\n');
    const auto l0 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b0, lf)));
    const auto l1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b1, lf)));
    const auto l2 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b2, lf)));
    const auto l3 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b3, lf)));
    lineFeeds = std::uint64_t{l0 | l1 << 16} | (std::uint64_t{l2 | l3 << 16} << 32);
  }
};

using Sse2 = Blocks<Sse2Lanes>;

}  // namespace declex::bulk

#endif  // DECLEX_BULK_SSE2_H_
