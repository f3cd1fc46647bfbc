// The machine's state as values: what the scan has seen besides the
// declaration text, what a conditional group's branch starts from, the
// state between two characters that the machine keeps private, and the
// boundary that a reading in parts assumes where a part starts.
#ifndef DECLEX_MACHINE_STATE_H_
#define DECLEX_MACHINE_STATE_H_

#include "decl_text.h"
#include "lexical.h"
#include "variables.h"

namespace declex::machine {
namespace {

// A part's lowest opening brace while it has none of its own.
constexpr std::int32_t kNoOpenLine = INT32_MIN;

// What the scan has seen besides the declaration text: with it, the state
// that each branch of a conditional group starts from.
struct ScanState {
  OldStyleHeader oldStyle;
  bool inBody = false;  // in a reported body or an initializer
  std::int32_t depth = 0;
  std::int32_t bodyDepth = 0;  // the depth before the body's opening brace
  std::int32_t bodyLine = 0;   // the line of the body's opening brace
  // Brace matching for what the end leaves open. A closing brace matches the
  // latest unmatched opening one, so the outermost unmatched opening brace is
  // the last one met at the lowest depth reached so far.
  std::int32_t lowestDepth = 0;
  std::int32_t lowestOpenLine = 0;
  bool strayClose = false;
  std::int32_t strayCloseLine = 0;
  // A comment or literal that the end of the text cut short.
  bool endsInsideAny = false;
  OpenConstruct endsInside = OpenConstruct::kBlockComment;
  std::int32_t endsInsideLine = 0;
  // Where the declaration text was last cleared, and its line: the header
  // being gathered begins after it (HeaderLine).
  std::size_t clearedAt = 0;
  std::int32_t clearedLine = 0;
  // A definition of objects that braces cut, when variables are wanted.
  VariableCut variables;
  // Where the empty line that set the text's drop pending ended, and the
  // line there: a drop clears the text from there, so that a comment
  // between that line and the new text stays before it (FindDocComment).
  std::size_t dropFrom = 0;
  std::int32_t dropLine = 0;
  // Where the text was last cleared before the pending old-style header
  // began: its header begins after it.
  std::size_t oldStyleFrom = 0;

  // Makes the counts of a part's reading, its lines counted from the part's
  // start, those of the whole text's reading, which was `was` there, after
  // `lines` line feeds. A brace opened or a stray one closed in the part
  // meets the same rules as in the whole, since the depth there was the lowest.
  void ShiftBy(const ScanState& was, std::int32_t lines) {
    depth += was.depth;
    bodyDepth += was.depth;
    lowestDepth += was.depth;
    bodyLine += lines;
    endsInsideLine += lines;
    clearedLine += lines;
    dropLine += lines;
    lowestOpenLine = lowestOpenLine == kNoOpenLine ? was.lowestOpenLine : lowestOpenLine + lines;
    if (was.strayClose) {
      strayClose = true;
      strayCloseLine = was.strayCloseLine;
    } else if (strayClose) {
      strayCloseLine += lines;
    }
  }

  // The same state, when no old-style header is pending in either (one
  // that is not pending changes nothing that follows). A field added
  // above is compared here.
  bool SameAs(const ScanState& other) const {
    return !oldStyle.pending() && !other.oldStyle.pending() && !oldStyle.failed() && !other.oldStyle.failed() &&
           inBody == other.inBody && depth == other.depth && bodyDepth == other.bodyDepth &&
           bodyLine == other.bodyLine && lowestDepth == other.lowestDepth && lowestOpenLine == other.lowestOpenLine &&
           strayClose == other.strayClose && strayCloseLine == other.strayCloseLine &&
           endsInsideAny == other.endsInsideAny && endsInside == other.endsInside &&
           endsInsideLine == other.endsInsideLine && clearedAt == other.clearedAt && clearedLine == other.clearedLine &&
           variables.aggregateDepth == other.variables.aggregateDepth &&
           variables.resumeAt == other.variables.resumeAt && variables.drops == other.variables.drops &&
           variables.from == other.variables.from &&
           dropFrom == other.dropFrom && dropLine == other.dropLine && oldStyleFrom == other.oldStyleFrom;
  }
};

// What a group's branch starts from and what the scan goes on from after
// it: the machine's state but for where it reads, its text kept apart.
struct Snapshot {
  DeclFields decl;
  ByteBlock text;
  ScanState state;
  ByteBlock variableText;  // MachineState's, when variables are wanted
  void Reset() {}  // Machine::Save sets every field
};

// The machine's state between two characters, one value: where it reads,
// the declaration text, what else the scan has seen, and what one
// character carries to the next. The machine saves, restores and shifts it
// (Save, Restore, Shift) for the readings, which never touch its fields.
struct MachineState {
  SourceCursor cursor_;
  DeclBuffer decl_;
  ScanState state_;
  bool slashPending_ = false;  // a slash not yet known to open a comment
  // The last directive: where its hash was and where it ended.
  std::size_t directiveStart_ = 0;
  std::size_t directiveEnd_ = 0;
  // The last single quote taken for a digit separator.
  std::size_t lastSeparator_ = static_cast<std::size_t>(-1);
  // What a definition of objects held before the braces that cut it (VariableCut).
  ByteBlock variableText_;
};

// Where the last directive lies: its hash and the end of its line.
struct DirectiveSpan {
  std::size_t start;
  std::size_t end;
};

// What a reading in parts assumes where a part starts, and what the reading
// before it must be in there for the part to be kept: a line feed just
// read outside any body at the lowest depth, nothing gathered or pending.
// Of the text's last character nothing is compared: a declaration's word
// follows (parts.h), which makes it irrelevant.
struct PartBoundary {
  std::size_t position;
  bool afterLineFeed, slashPending, inBody, atLowestDepth, oldStylePending;
  std::size_t length;
  std::int32_t nesting;
  bool lost, hasOpenParen, hasCloseParen, hasAssignment, separated, lineEmpty, dropPending;
  bool variablePending;

  bool operator==(const PartBoundary& other) const {
    return position == other.position && afterLineFeed == other.afterLineFeed &&
           slashPending == other.slashPending && inBody == other.inBody && atLowestDepth == other.atLowestDepth &&
           oldStylePending == other.oldStylePending && length == other.length && nesting == other.nesting &&
           lost == other.lost && hasOpenParen == other.hasOpenParen && hasCloseParen == other.hasCloseParen &&
           hasAssignment == other.hasAssignment && separated == other.separated && lineEmpty == other.lineEmpty &&
           dropPending == other.dropPending && variablePending == other.variablePending;
  }
};

}  // namespace
}  // namespace declex::machine

#endif  // DECLEX_MACHINE_STATE_H_
