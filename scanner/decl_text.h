// A declaration text as the machine gathers it outside bodies: the rule
// that gathers one character (DeclBuffer::Gather), the fields that carry
// from one character to the next (DeclFields, listed here once), and when
// two texts gather alike from here on (GathersAlike). Part of a path's
// build (state_machine.h).
#ifndef DECLEX_DECL_TEXT_H_
#define DECLEX_DECL_TEXT_H_

#include <type_traits>

#include "machine_base.h"

namespace declex::machine {
namespace {

using bulk::StopSet;
using bulk::StopsOf;

// What a run of declaration text stops at: the main loop's own cases, other
// than the line feeds and stars that gathering takes.
constexpr StopSet kGatherStops = StopsOf(kMachineClasses & ~(Bit(kLineFeed) | Bit(kStar)));

constexpr unsigned char kWordChar = 1 << 0;
constexpr unsigned char kDeclMark = 1 << 1;  // what decides the meaning of a brace
constexpr unsigned char kBlank = 1 << 2;
constexpr unsigned char kLineEnd = 1 << 3;
constexpr unsigned char kGatherStop = 1 << 4;

struct CharTable {
  unsigned char flags[256];
  unsigned char gathered[256];  // what gathering stores: a tab as a blank

  constexpr CharTable() : flags(), gathered() {
    for (int ch = 0; ch <= 0xFF; ++ch) {
      gathered[ch] = static_cast<unsigned char>(ch);
      if (IsWordChar(static_cast<unsigned char>(ch))) flags[ch] |= kWordChar;
      if (kGatherStops.stops[ch]) flags[ch] |= kGatherStop;
    }
    gathered[static_cast<unsigned char>('\t')] = ' ';
    auto mark = [this](std::string_view chars, unsigned char flag) {
      for (char ch : chars) flags[static_cast<unsigned char>(ch)] |= flag;
    };
    mark("()[]=", kDeclMark);
    mark(" \t", kBlank);
    mark("\r\n", kLineEnd);
  }
};

constexpr CharTable kChars;

// Everything of a declaration text but its characters. Laid out without
// padding, so that two equal ones are the same bytes: the feed keeps them
// as bytes (feed.h) and compares what it keeps.
struct DeclFields {
  std::size_t length = 0;
  std::size_t openAt = 0;       // where the first "(" lies, when hasOpenParen
  std::size_t drops = 0;        // texts dropped so far; survives a clear
  // A reading that keeps header alternatives keeps an old-style header's
  // text whole, its semicolons in it, so that each branch's declarations
  // make an alternative of their own (Machine::OldStyleSemicolon): the
  // text's length after its last semicolon; 0 for none.
  std::size_t keptLength = 0;
  std::int32_t nesting = 0;     // open parentheses and brackets
  bool lost = false;            // a character could not be stored
  bool hasOpenParen = false;
  bool hasCloseParen = false;
  bool hasAssignment = false;   // an "=" outside parentheses and brackets
  // These survive a clear.
  unsigned char lastAppended = '\0';  // the last character gathered, stars aside
  bool separated = false;             // a line break, comment or directive since then
  bool lineEmpty = false;             // the line so far holds only blanks, tabs and CRs
  bool dropPending = false;  // an empty line ended a macro call: drop the text at the next character
  // This does not, and only a reading that keeps header alternatives sets
  // it: a literal's character was taken.
  bool literal = false;
  unsigned char unused[3] = {};
};
static_assert(std::has_unique_object_representations<DeclFields>::value, "declaration fields without padding");

// The declaration gathered since the last clear, its fields and its
// characters. A plain record: a run of text is gathered with the busiest
// fields in registers. It keeps its length, so an append never rescans the
// text; its bytes are the machine's block.
struct DeclBuffer : DeclFields {
  static constexpr std::size_t kInitialCapacity = 512;

  char* data = nullptr;
  std::size_t capacity = 0;

  bool empty() const { return length == 0 && !lost; }

  void Clear() {
    length = 0;
    lost = false;
    hasOpenParen = hasCloseParen = hasAssignment = false;
    nesting = 0;
    dropPending = false;
    keptLength = 0;
    literal = false;
  }

  // Before an old-style header's semicolon is gathered into the text: a
  // semicolon ends what an empty line would have dropped. The last
  // character, for AfterKeptSemicolon.
  unsigned char BeforeKeptSemicolon() {
    dropPending = false;
    return lastAppended;
  }

  // An old-style header's semicolon was just gathered, where nothing is
  // open, `before` being the last character before it: the text after it
  // gathers as after a clear there, which keeps that character (a blank
  // then drops a blank after a star), and its marks start afresh, so that
  // they are those of the text after it (kept_old_style.h).
  void AfterKeptSemicolon(unsigned char before) {
    lastAppended = before;
    keptLength = length;
    hasOpenParen = hasCloseParen = hasAssignment = false;
  }

  // Room for `characters` more and a blank before each. A block that cannot
  // grow marks the declaration lost: it is then never reported, since it
  // would be cut, but its parentheses still decide what its brace opens; its
  // characters go on into the block from its start.
  void MakeRoom(std::size_t characters, ByteBlock& block) {
    if (length + 2 * characters < capacity) return;
    if (data == block.data() && capacity <= static_cast<std::size_t>(-1) / 2 && block.Reserve(capacity * 2)) {
      data = block.data();
      capacity = block.capacity();
      return;
    }
    lost = true;
    length = 0;
  }

  // Becomes the text `text` with the fields `from`, kept in its own memory:
  // lost when that cannot grow to hold it.
  void Become(const DeclFields& from, std::string_view text, ByteBlock& block) {
    static_cast<DeclFields&>(*this) = from;
    length = 0;
    MakeRoom(text.size() / 2 + 1, block);
    if (length + text.size() + 1 >= capacity) {
      lost = true;
      return;
    }
    if (!text.empty()) std::memcpy(data, text.data(), text.size());
    length = text.size();
  }

  // The gathering rule, for one character outside a body; there must be room
  // for two. Carriage returns vanish; line feeds are counted in `lines`.
  // Tabs count as blanks and runs of blanks become one, never the first
  // character. Two word characters that a line break, comment or directive
  // separated get one blank between them, so that words never fuse. A star
  // is gathered without becoming lastAppended, so a blank after it is
  // dropped when a blank came before it.
  //
  // An empty line ends a macro call, not a header: met while the text holds
  // no open parenthesis or bracket, it drops the text at the next character
  // gathered other than a blank or tab, unless a semicolon or a brace comes
  // first. Until that character the text stays separated, so the common
  // case below needs to test nothing else.
  void Gather(unsigned char raw, std::int32_t& lines) { Gather(raw, lines, data, length, lastAppended, separated); }

  // The same rule, with the fields that change at nearly every character
  // given by reference, so that a run of text keeps them in registers.
  void Gather(unsigned char raw, std::int32_t& lines, char* const out, std::size_t& stored,
              unsigned char& lastGathered, bool& apart) {
    const unsigned flags = kChars.flags[raw];
    const bool blank = (flags & kBlank) != 0;
    if (((flags & (kLineEnd | kDeclMark)) != 0) | (apart & !blank)) {
      if (raw == '\r') return;
      if (raw == '\n') {
        ++lines;
        if (lineEmpty && nesting == 0 && (stored != 0 || lost)) dropPending = true;
        lineEmpty = true;
        apart = true;
        return;
      }
      if (apart && !blank) {
        apart = false;
        lineEmpty = false;
        if (dropPending) {
          Clear();
          stored = 0;
          ++drops;
        }
        if (stored != 0 && (kChars.flags[static_cast<unsigned char>(out[stored - 1])] & kWordChar) != 0 &&
            (flags & kWordChar) != 0) {
          out[stored++] = ' ';
        }
      }
      if ((flags & kDeclMark) != 0) {
        if (raw == '(' && !hasOpenParen) openAt = stored;
        NoteMark(raw);
      }
    }
    // Without a branch: blanks, tabs, stars and the rest take the same steps.
    const unsigned char ch = kChars.gathered[raw];
    out[stored] = static_cast<char>(ch);
    stored += !(blank & ((lastGathered == ' ') | (stored == 0)));
    lastGathered = raw == '*' ? lastGathered : ch;
  }

  void NoteMark(unsigned char ch) {
    switch (ch) {
      case '(': hasOpenParen = true; ++nesting; break;
      case '[': ++nesting; break;
      case ')': hasCloseParen = true; if (nesting > 0) --nesting; break;
      case ']': if (nesting > 0) --nesting; break;
      case '=': if (nesting == 0) hasAssignment = true; break;
      default: break;
    }
  }

  // Something other than a blank makes the line not empty; what ends the
  // line (a line comment, a directive) starts the next one afresh.
  void Separate(bool atLineStart) {
    separated = true;
    lineEmpty = atLineStart;
  }

  // A character of a literal, as it stands: no blank rule, no mark.
  void AppendRaw(unsigned char ch) {
    data[length++] = static_cast<char>(ch);
    lastAppended = ch;
  }

  std::string_view View() const { return std::string_view(data, length); }

  // The same fields, the text its last character alone, kept in `last`:
  // of the text before a run the gathering rule looks only at whether there
  // is any and at its last character.
  DeclBuffer WithLastOnly(char& last) const {
    DeclBuffer copy = *this;
    if (length != 0) {
      last = data[length - 1];
      copy.length = 1;
    }
    copy.data = &last;
    return copy;
  }
  const char* Text() {
    data[length] = '\0';
    return data;
  }
};

// Gathers text[from, to) again by the rule, from `before` (of whose text
// only the last character is there), in the memory of `room`; tells
// `pending(at, lines)` of each line feed at `at` that set a drop pending,
// `lines` the line feeds read up to it, and `dropped(at, blankLast)` of each
// character that dropped the text, `blankLast` when the dropped text ended
// in a blank. False without the memory for it.
template <typename Pending, typename Dropped>
bool GatherAgain(ByteBlock& room, const DeclBuffer& before, const unsigned char* text, std::size_t from,
                 std::size_t to, Pending pending, Dropped dropped) {
  room.Clear();
  if (!room.Reserve(2 * (to - from) + 2 * before.length + DeclBuffer::kInitialCapacity)) return false;
  DeclBuffer probe = before;
  probe.data = room.data();
  probe.capacity = room.capacity();
  if (probe.length != 0) std::memcpy(probe.data, before.data, probe.length);
  std::int32_t lines = 0;
  for (std::size_t at = from; at < to; ++at) {
    const std::size_t drops = probe.drops;
    const bool wasPending = probe.dropPending;
    const bool blankLast = probe.lastAppended == ' ';
    probe.Gather(text[at], lines);
    if (probe.dropPending && !wasPending) pending(at, lines);
    if (probe.drops != drops) dropped(at, blankLast);
  }
  return true;
}

// Whether two declaration texts gather alike from here on: the same
// characters, and the same fields that decide how the next character and a
// brace go on. Of the last character only whether it was a blank counts,
// and of an empty text not even that: only a star that began the next text
// would see it. Where the first parenthesis lies and how many texts were
// dropped do not count.
inline bool GathersAlike(std::string_view text, const DeclFields& fields, std::string_view otherText,
                         const DeclFields& other) {
  return text == otherText && fields.nesting == other.nesting && fields.lost == other.lost &&
         fields.hasOpenParen == other.hasOpenParen && fields.hasCloseParen == other.hasCloseParen &&
         fields.hasAssignment == other.hasAssignment && fields.separated == other.separated &&
         fields.lineEmpty == other.lineEmpty && fields.dropPending == other.dropPending &&
         fields.literal == other.literal && fields.keptLength == other.keptLength &&
         (text.empty() || (fields.lastAppended == ' ') == (other.lastAppended == ' '));
}

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_DECL_TEXT_H_
