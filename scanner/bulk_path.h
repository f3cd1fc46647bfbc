// The bulk paths of the scan, as values, and the scan's two readings on each
// of them. Internal to the scanner and its front ends (scan_prototypes.cpp,
// scan.cpp); names no standard container or string (see scan_prototypes.h).
#ifndef DECLEX_BULK_PATH_H_
#define DECLEX_BULK_PATH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doc_comment.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define DECLEX_X86 1
#else
#define DECLEX_X86 0
#endif

namespace declex {

// How the scan steps over the text that no rule must see: kModel not at all
// (one character at a time, the model that the others are checked against),
// kPortable one byte at a time in a kernel, kSse2 sixteen and kAvx2
// thirty-two (x86 only).
enum class BulkPath { kModel, kPortable, kSse2, kAvx2 };

inline constexpr BulkPath kAllPaths[] = {BulkPath::kModel, BulkPath::kPortable, BulkPath::kSse2, BulkPath::kAvx2};

const char* NameOf(BulkPath path);

// Whether this build and processor can take `path`.
bool CanRun(BulkPath path);

// The fastest path that the processor and the system can take (asked once,
// by CPUID and XGETBV).
BulkPath FastestPath();

// A construct that the text leaves open at its end, for the command's
// warnings. What the dialog shows is not affected by any of them.
enum class OpenConstruct {
  kBlockComment,   // a comment that is never closed
  kStringLiteral,  // a string literal that is never closed
  kCharLiteral,    // a character literal that is never closed
  kBody,           // a reported body (or an initializer) that never ends
  kOpenBrace,      // outside bodies: an opening brace that no closing one matches
  kCloseBrace,     // outside bodies: a closing brace that matches no opening one
};

struct OpenAtEnd {
  OpenConstruct construct;
  std::int32_t line;  // zero-based line where the construct began
};

// At most one of each: a stray closing brace, an unmatched opening one, a
// body, a comment or literal; outermost first.
struct OpenList {
  OpenAtEnd items[4];
  int count = 0;
  // Memory ran out: the reading ended there, its reports and this list cut short.
  bool outOfMemory = false;
};

// What the word after a hash makes of a preprocessor line.
enum class Directive {
  kOther,
  kOpen,       // #if, #ifdef, #ifndef
  kOpenFalse,  // #if 0: its branch is never read
  kBranch,     // #elif, #elifdef, #elifndef, #else
  kClose,      // #endif
};

// Follows the first-branch reading of a text whose length the caller knows,
// for a caller that brings the text in ahead of the reading and gives it back
// behind (a mapped file). Passed is called when a step of the reading
// reaches `mark`, the bytes before `position` having been read; it sets the
// next mark and may shorten `length`, to no less than `position`: the text
// then ends there. The reading may still look back behind `position`.
class ScanProgress {
 public:
  std::size_t length = 0;  // the scan does not look for the text's NUL
  std::size_t mark = 0;
  virtual void Passed(std::size_t position) = 0;

 protected:
  ~ScanProgress() = default;
};

// Where each function header goes: `text` is NUL-terminated after `length`
// bytes and valid only during the call.
class FoundSink {
 public:
  virtual void OnFound(std::int32_t line, const char* text, std::size_t length) = 0;
  // The first-branch reading alone follows it; the every-branch reading
  // goes back over its text.
  ScanProgress* progress = nullptr;
  // The objects that the text defines at file scope are wanted too (the
  // command's --variables; the dialog never asks): at the semicolon on
  // `line` of each definition, the line that declares its objects, or,
  // for objects of a type without a tag, which nothing can declare
  // elsewhere, OnUntaggedVariable. In text order among the headers.
  bool variables = false;
  virtual void OnVariable(std::int32_t /*line*/, const char* /*text*/, std::size_t /*length*/) {}
  virtual void OnUntaggedVariable(std::int32_t /*line*/) {}
  // Asked for: during OnFound, `comment` is the comment that documents the
  // header (doc_comment.h), empty for none.
  bool comments = false;
  CommentSpan comment;

 protected:
  ~FoundSink() = default;
};

// What the every-branch reading tells besides the headers: the groups open
// at each of them, and every directive it read, with its place in the text.
class Conditions {
 public:
  // `directive`, normalised, is valid only during the call.
  virtual void Open(std::uint32_t id, std::string_view directive, bool opensFalse) = 0;
  virtual void Branch(std::string_view directive) = 0;  // of the innermost group
  virtual void Close() = 0;                             // the innermost group
  // A directive line from its hash at `start` to `end`; `group` is the one it
  // opens, continues or closes, 0 for any other.
  virtual void Met(Directive kind, std::uint32_t group, std::size_t start, std::size_t end) = 0;
  // A header that begins on `line` has more alternatives than are written;
  // it is reported as its first branches give it.
  virtual void TooManyAlternatives(std::int32_t line) = 0;

 protected:
  ~Conditions() = default;
};

// Runs the parts of a long text's reading, at once where it can.
class PartRunner {
 public:
  // Calls task(context, i) for every i below count, each once, and returns
  // when all have returned.
  virtual void RunAll(std::size_t count, void (*task)(void* context, std::size_t index), void* context) = 0;
  // How many it runs at once: the parts that a text is read in, when their
  // size is the scan's choice.
  virtual std::size_t Threads() const = 0;

 protected:
  ~PartRunner() = default;
};

// Gives back text that a reading in parts has passed, a mapped file's pages
// (read again, they come back from the file). Called on the parts' threads.
class TextRelease {
 public:
  virtual void Release(std::size_t from, std::size_t to) = 0;

 protected:
  ~TextRelease() = default;
};

// Gives back what a reading has passed as it goes, but for a little behind
// it (the reading may look back): told of the reading's position every
// kStep bytes. Steps much smaller cost a reading in parts more in the
// system's work (each flushes the other threads' page tables) than they save.
class PassedRelease {
 public:
  static constexpr std::size_t kStep = 256 * 1024;
  static constexpr std::size_t kBehind = 64 * 1024;

  void Start(TextRelease& release, std::size_t from) {
    release_ = &release;
    released_ = from;
  }
  void Passed(std::size_t position) {
    if (position <= released_ + kBehind + kStep) return;
    release_->Release(released_, position - kBehind);
    released_ = position - kBehind;
  }

 private:
  TextRelease* release_ = nullptr;
  std::size_t released_ = 0;  // given back before it
};

// How a text is read in parts (parts.h): by `runner`, in parts of at least
// `partSize` bytes (0: one per thread of the runner, none short); `limit`:
// the text's first NUL lies at or before it, so that the parts look for it
// at once (0: it is looked for first); `release`, when given, gives back
// what each part's reading has passed.
struct PartsReading {
  PartRunner* runner = nullptr;
  std::size_t partSize = 0;
  std::size_t limit = 0;
  TextRelease* release = nullptr;
};

// What given names decide (decide.h); null for none, as in the dialog.
class Decider;

namespace paths {

// The first live branch of every group, as the dialog reads, on each path;
// each defined in a file of its own (paths/).
OpenList FirstBranchOnModel(const char* text, FoundSink& sink, Decider* decider);
OpenList FirstBranchOnPortable(const char* text, FoundSink& sink, Decider* decider);
OpenList FirstBranchOnSse2(const char* text, FoundSink& sink, Decider* decider);
OpenList FirstBranchOnAvx2(const char* text, FoundSink& sink, Decider* decider);
// The same reading, of a text read in parts; the reports and the end are the same.
OpenList FirstBranchInPartsOnPortable(const char* text, FoundSink& sink, const PartsReading& parts);
OpenList FirstBranchInPartsOnSse2(const char* text, FoundSink& sink, const PartsReading& parts);
OpenList FirstBranchInPartsOnAvx2(const char* text, FoundSink& sink, const PartsReading& parts);
// Every branch but those of "#if 0".
OpenList EveryBranchOnModel(const char* text, FoundSink& sink, Conditions& conditions, Decider* decider);
OpenList EveryBranchOnPortable(const char* text, FoundSink& sink, Conditions& conditions, Decider* decider);
OpenList EveryBranchOnSse2(const char* text, FoundSink& sink, Conditions& conditions, Decider* decider);
OpenList EveryBranchOnAvx2(const char* text, FoundSink& sink, Conditions& conditions, Decider* decider);

}  // namespace paths

inline OpenList ReadFirstBranch(BulkPath path, const char* text, FoundSink& sink, Decider* decider = nullptr) {
  switch (path) {
    case BulkPath::kModel:
      return paths::FirstBranchOnModel(text, sink, decider);
#if DECLEX_X86
    case BulkPath::kSse2:
      return paths::FirstBranchOnSse2(text, sink, decider);
    case BulkPath::kAvx2:
      return paths::FirstBranchOnAvx2(text, sink, decider);
#endif
    default:
      return paths::FirstBranchOnPortable(text, sink, decider);
  }
}

// The model is read in one go: it is what the parts are checked against.
inline OpenList ReadFirstBranchInParts(BulkPath path, const char* text, FoundSink& sink, const PartsReading& parts) {
  switch (path) {
    case BulkPath::kModel:
      return paths::FirstBranchOnModel(text, sink, nullptr);
#if DECLEX_X86
    case BulkPath::kSse2:
      return paths::FirstBranchInPartsOnSse2(text, sink, parts);
    case BulkPath::kAvx2:
      return paths::FirstBranchInPartsOnAvx2(text, sink, parts);
#endif
    default:
      return paths::FirstBranchInPartsOnPortable(text, sink, parts);
  }
}

inline OpenList ReadEveryBranch(BulkPath path, const char* text, FoundSink& sink, Conditions& conditions,
                                Decider* decider = nullptr) {
  switch (path) {
    case BulkPath::kModel:
      return paths::EveryBranchOnModel(text, sink, conditions, decider);
#if DECLEX_X86
    case BulkPath::kSse2:
      return paths::EveryBranchOnSse2(text, sink, conditions, decider);
    case BulkPath::kAvx2:
      return paths::EveryBranchOnAvx2(text, sink, conditions, decider);
#endif
    default:
      return paths::EveryBranchOnPortable(text, sink, conditions, decider);
  }
}

}  // namespace declex

#endif  // DECLEX_BULK_PATH_H_
