// The bulk kernels by whole blocks, the form of the SIMD paths: each block
// of 64 bytes is classified once into a bit mask of the stops of a set and
// one of its line feeds, and the stops are walked by their set bits. The
// masks are kept for the block, so the next stops in it cost a few
// instructions; the line feeds between two stops are a population count.
// The contract is that of bulk.h; `Lanes` (bulk_sse2.h, bulk_avx2.h) only
// makes the two masks of one block.
#ifndef DECLEX_BULK_BLOCKS_H_
#define DECLEX_BULK_BLOCKS_H_

#include "bulk.h"

namespace declex::bulk {

constexpr std::size_t kBlock = 64;

// Bits below `count` (< 64).
inline std::uint64_t BitsBelow(std::size_t count) { return (std::uint64_t{1} << count) - 1; }

template <typename Lanes>
class Blocks {
 public:
  static constexpr bool kBulkReads = true;

  static std::size_t TextLength(const unsigned char* text) { return Lanes::TextLength(text); }

  template <const StopSet& set, typename Stop>
  std::size_t ForEachStop(const unsigned char* text, std::size_t position, std::size_t length, std::int32_t& lines,
                          Stop&& stop) {
    while (position < length) {
      const std::size_t start = position & ~(kBlock - 1);
      const Masks& masks = Classified<set>(text, start, length);
      const std::uint64_t from = ~BitsBelow(position - start);
      for (std::uint64_t pending = masks.stops & from; pending != 0; pending &= pending - 1) {
        const auto bit = static_cast<std::size_t>(__builtin_ctzll(pending));
        if (stop(start + bit)) {
          lines += Lanes::CountBits(masks.lineFeeds & from & BitsBelow(bit));
          return start + bit;
        }
      }
      lines += Lanes::CountBits(masks.lineFeeds & from);
      position = start + kBlock;
    }
    return length;
  }

  template <const StopSet& set>
  std::size_t FindStop(const unsigned char* text, std::size_t position, std::size_t length, std::int32_t& lines) {
    return ForEachStop<set>(text, position, length, lines, [](std::size_t) { return true; });
  }

 private:
  struct Masks {
    const StopSet* set = nullptr;
    const unsigned char* text = nullptr;
    std::size_t start = 0;
    std::size_t end = 0;  // the text's length, if the block reaches it
    std::uint64_t stops = 0;
    std::uint64_t lineFeeds = 0;
  };

  // Each set has a slot of its own, most often, so that the machine going
  // from one set to another and back (a run, a comment, a run) finds the
  // masks of both.
  static constexpr std::size_t kSlots = 8;
  static constexpr std::size_t SlotOf(const StopSet& set) {
    std::size_t hash = 0;
    for (std::size_t i = 0; i < set.count; ++i) hash = hash * 31 + static_cast<unsigned char>(set.chars[i]);
    return hash % kSlots;
  }

  // The masks of the block at `start`; the bytes from `length` on are
  // neither read nor marked.
  template <const StopSet& set>
  const Masks& Classified(const unsigned char* text, std::size_t start, std::size_t length) {
    constexpr std::size_t slot = SlotOf(set);
    Masks& masks = slots_[slot];
    const std::size_t end = length - start < kBlock ? length : 0;
    if (masks.start == start && masks.set == &set && masks.text == text && masks.end == end) return masks;
    masks.set = &set;
    masks.text = text;
    masks.start = start;
    masks.end = end;
    if (end == 0) {
      Lanes::template Classify<set>(text + start, masks.stops, masks.lineFeeds);
    } else {
      // The last bytes, padded with NULs, which no set holds.
      alignas(kBlock) unsigned char last[kBlock] = {};
      std::memcpy(last, text + start, end - start);
      Lanes::template Classify<set>(last, masks.stops, masks.lineFeeds);
    }
    return masks;
  }

  Masks slots_[kSlots];
};

}  // namespace declex::bulk

#endif  // DECLEX_BULK_BLOCKS_H_
