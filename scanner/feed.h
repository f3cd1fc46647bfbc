// The feed: what changed a declaration text outside bodies, in the order it
// came, kept as bytes, so that a header's text can be gathered again from
// another origin (Replay) once per alternative that conditional groups give
// it. Part of a path's build (state_machine.h); only the every-branch
// reading keeps a feed.
//
// An event is its kind and one byte (kGather, kLiteral: the character;
// kSeparate: whether at a line's start; kClear: the fields that survive a
// clear, ClearedFields; kNotEmpty: nothing), but
// two: kRange, a run of the text gathered at once, holds its place (two
// 64-bit offsets into the text read) and ends with kRangeEnd; kState, the
// text as it stood, kept whole, holds its DeclFields and characters and
// ends with kStateEnd.
#ifndef DECLEX_FEED_H_
#define DECLEX_FEED_H_

#include "decl_text.h"

namespace declex::machine {
namespace {

enum class DeclEvent : unsigned char {
  kGather, kLiteral, kSeparate, kNotEmpty, kClear, kRange, kRangeEnd, kState, kStateEnd
};

constexpr std::size_t kRangeEventSize = 2 + 16 + 2;

inline std::size_t EventSize(const char* event) {
  if (*event == static_cast<char>(DeclEvent::kRange)) return kRangeEventSize;
  if (*event == static_cast<char>(DeclEvent::kState)) {
    DeclFields kept;
    std::memcpy(&kept, event + 2, sizeof kept);
    return 2 + sizeof kept + static_cast<std::size_t>(kept.length) + 2;
  }
  return 2;
}

inline bool IsEvent(char byte, DeclEvent event) { return byte == static_cast<char>(event); }

// What of a text survives a clear, as a kClear event keeps it: of the last
// character whether it was a blank, whether the text is separated, whether
// the line is empty. A feed that begins with a clear gathers alike from any
// origin with them.
inline unsigned char ClearedFields(bool blankLast, bool separated, bool lineEmpty) {
  return static_cast<unsigned char>((blankLast ? 1 : 0) | (separated ? 2 : 0) | (lineEmpty ? 4 : 0));
}
inline unsigned char ClearedFields(const DeclFields& decl) {
  return ClearedFields(decl.lastAppended == ' ', decl.separated, decl.lineEmpty);
}
inline void ApplyClear(DeclBuffer& decl, unsigned char fields) {
  decl.Clear();
  // Only whether it was a blank is ever looked at.
  if ((fields & 1) != 0) {
    decl.lastAppended = ' ';
  } else if (decl.lastAppended == ' ') {
    decl.lastAppended = '\0';
  }
  decl.separated = (fields & 2) != 0;
  decl.lineEmpty = (fields & 4) != 0;
}

// A clear is only ever the first event of a feed: the alternatives make a
// clear their one event, and keep each feed from its last.
inline bool StartsWithClear(std::string_view events) {
  return !events.empty() && IsEvent(events[0], DeclEvent::kClear);
}

// Appends a two-byte event to `feed`; a separation makes those right before
// it and the line's being not empty moot, so that runs of directives and
// comments cost one event.
inline void AppendEvent(ByteBlock& feed, char event, char byte) {
  if (IsEvent(event, DeclEvent::kSeparate)) {
    while (feed.size() >= 2 && (IsEvent(feed.data()[feed.size() - 2], DeclEvent::kSeparate) ||
                                IsEvent(feed.data()[feed.size() - 2], DeclEvent::kNotEmpty))) {
      feed.Truncate(feed.size() - 2);
    }
  } else if (IsEvent(event, DeclEvent::kNotEmpty) && feed.size() >= 2 &&
             IsEvent(feed.data()[feed.size() - 2], DeclEvent::kNotEmpty)) {
    return;
  }
  feed.Append(event);
  feed.Append(byte);
}

// The run text[from, to), gathered at once.
inline void AppendRange(ByteBlock& feed, std::size_t from, std::size_t to) {
  const std::uint64_t range[2] = {from, to};
  feed.Append(static_cast<char>(DeclEvent::kRange));
  feed.Append('\0');
  feed.Append(reinterpret_cast<const char*>(range), sizeof range);
  feed.Append(static_cast<char>(DeclEvent::kRangeEnd));
  feed.Append('\0');
}

// The text `decl` as it stands, kept whole.
inline void AppendKept(ByteBlock& feed, const DeclBuffer& decl) {
  feed.Append(static_cast<char>(DeclEvent::kState));
  feed.Append('\0');
  feed.Append(reinterpret_cast<const char*>(static_cast<const DeclFields*>(&decl)), sizeof(DeclFields));
  feed.Append(decl.data, decl.length);
  feed.Append(static_cast<char>(DeclEvent::kStateEnd));
  feed.Append('\0');
}

// A text gathered again, in memory of its own.
struct Replayed {
  DeclBuffer decl;
  ByteBlock block;
};

// The declaration text that the feeds `first` then `second` gather from the
// origin `text` with `origin`'s fields, the runs lying in `source`. False,
// and `out` lost, when its memory cannot be had.
inline bool Replay(const DeclFields& origin, std::string_view text, std::string_view first, std::string_view second,
                   const unsigned char* source, Replayed& out) {
  out.block.Clear();
  static_cast<DeclFields&>(out.decl) = origin;
  out.decl.data = nullptr;
  out.decl.length = 0;
  out.decl.capacity = 0;
  if (!out.block.Reserve(2 * text.size() + DeclBuffer::kInitialCapacity)) {
    out.decl.lost = true;
    return false;
  }
  out.decl.data = out.block.data();
  out.decl.capacity = out.block.capacity();
  if (!text.empty()) std::memcpy(out.decl.data, text.data(), text.size());
  out.decl.length = text.size();
  std::int32_t lines = 0;
  for (const std::string_view feed : {first, second}) {
    for (std::size_t at = 0; at + 1 < feed.size(); at += EventSize(feed.data() + at)) {
      const unsigned char byte = static_cast<unsigned char>(feed[at + 1]);
      switch (static_cast<DeclEvent>(feed[at])) {
        case DeclEvent::kRange: {
          std::uint64_t range[2];
          std::memcpy(range, feed.data() + at + 2, sizeof range);
          for (std::size_t i = static_cast<std::size_t>(range[0]); i < static_cast<std::size_t>(range[1]); ++i) {
            out.decl.MakeRoom(1, out.block);
            out.decl.Gather(source[i], lines);
          }
          break;
        }
        case DeclEvent::kRangeEnd:
        case DeclEvent::kStateEnd:
          break;
        case DeclEvent::kState: {
          DeclFields kept;
          std::memcpy(&kept, feed.data() + at + 2, sizeof kept);
          const auto length = static_cast<std::size_t>(kept.length);
          if (!out.block.Reserve(2 * length + DeclBuffer::kInitialCapacity)) {
            out.decl.lost = true;
            return false;
          }
          static_cast<DeclFields&>(out.decl) = kept;
          out.decl.data = out.block.data();
          out.decl.capacity = out.block.capacity();
          if (length != 0) std::memcpy(out.decl.data, feed.data() + at + 2 + sizeof kept, length);
          break;
        }
        case DeclEvent::kGather: {
          out.decl.MakeRoom(1, out.block);
          // Only an old-style header's semicolon is ever gathered.
          const unsigned char before = byte == ';' ? out.decl.BeforeKeptSemicolon() : 0;
          out.decl.Gather(byte, lines);
          if (byte == ';') out.decl.AfterKeptSemicolon(before);
          break;
        }
        case DeclEvent::kLiteral:
          out.decl.MakeRoom(1, out.block);
          out.decl.AppendRaw(byte);
          out.decl.literal = true;
          break;
        case DeclEvent::kSeparate:
          out.decl.Separate(byte != 0);
          break;
        case DeclEvent::kNotEmpty:
          out.decl.lineEmpty = false;
          break;
        case DeclEvent::kClear:
          ApplyClear(out.decl, byte);
          break;
      }
    }
  }
  return !out.decl.lost;
}

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_FEED_H_
