// The scanner's full interface, for the command, the conditional listing
// and the tests. The dialog uses ScanPrototypes (scan_prototypes.h), which
// is Scan with the default options and the reports alone; the add-in never
// includes this header.
#ifndef DECLEX_SCAN_H_
#define DECLEX_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bulk_path.h"
#include "decide.h"

namespace declex {

struct ScanOptions {
  // Read every branch of every conditional group, except the branches that
  // "#if 0" opens (and the groups nested in them). Off: the first live
  // branch alone, as the dialog reads.
  bool everyBranch = false;
  // The first-branch reading only: told as the reading goes, and gives the
  // text's length (see ScanProgress). Ignored when every branch is read.
  ScanProgress* progress = nullptr;
  // The first-branch reading only, without `progress`, on a bulk path: with
  // a runner (parts.runner), a long text is read in parts that it runs, at
  // once where it can (see PartsReading). The reports and end are those of
  // one reading of the whole. Every branch is read in one go: its parts
  // cost more than they gave on ordinary text.
  PartsReading parts;
  // The names given as defined or undefined (-D, -U), in either reading:
  // the conditional directives that they decide are decided, the others
  // read as without them; the text is then read in one go. Null: none.
  const Definitions* definitions = nullptr;
  // Report the objects that the text defines at file scope too, each at
  // its semicolon (Report::variable), in either reading.
  bool variables = false;
  // Each report carries the comment that documents its definition
  // (Report::comment); the first-branch reading is then done in one go.
  bool comments = false;
};

// One open conditional group at a report's opening brace.
struct ConditionGroup {
  // Unique within one scan; groups are numbered from 1 in the order of their
  // opening directives.
  std::uint32_t id = 0;
  // The directive lines of the group's branches, from its opening one up to
  // that of the branch the brace lies in (the last one), normalised: comments
  // dropped, continued lines joined, blank runs made one, no blank at the
  // ends. The "#if 0" of a group is kept here, though its branch is skipped.
  std::vector<std::string> directives;
  // Opened by "#if 0": its first branch is never read.
  bool opensFalse = false;
};

struct Report {
  std::int32_t line = 0;   // zero-based line of the body's opening brace
  std::string_view text;   // the header; valid only during the call
  // Open groups at the brace, outermost first. Empty unless everyBranch.
  const std::vector<ConditionGroup>* conditions = nullptr;
  // With ScanOptions::variables: a definition of objects, `line` that of its
  // semicolon and `text` the declaration that declares them elsewhere
  // ("extern int counter, *ptr"), without its semicolon.
  bool variable = false;
  // With ScanOptions::comments: the comment right above the definition, as
  // the text has it (FindDocComment, doc_comment.h); empty for none. Valid
  // only during the call.
  std::string_view comment;
};

class ReportConsumer {
 public:
  virtual void OnReport(const Report& report) = 0;

 protected:
  ~ReportConsumer() = default;
};

// A directive that the every-branch reading read, in text order.
struct DirectiveAt {
  Directive kind;
  // The group it opens, continues or closes; 0 for none, and for a
  // directive that the given names decided when its group is none or its
  // line is gone.
  std::uint32_t group;
  std::size_t start;    // its hash
  std::size_t end;      // after its last line feed
};

struct ScanEnd {
  // Outermost first: an unclosed comment inside an unended body gives the
  // body, then the comment. Empty for a text that closes all it opens.
  std::vector<OpenAtEnd> open;
  // everyBranch only: every directive read, in text order.
  std::vector<DirectiveAt> directives;
  // everyBranch only: the first lines of headers that their conditional
  // groups give more alternatives than are reported; each is
  // reported as its first branches give it.
  std::vector<std::int32_t> tooManyAlternatives;
  // With ScanOptions::variables: the semicolons' lines of the definitions
  // of objects whose type has no tag, which are not reported.
  std::vector<std::int32_t> untaggedVariables;
  // Memory ran out: the reading ended there, all of the above cut short.
  bool outOfMemory = false;
};

// Scans the NUL-terminated `text` (read up to its first NUL; shorter than
// 2 GiB) and hands every function header to `consumer`, in text order.
ScanEnd Scan(const char* text, const ScanOptions& options, ReportConsumer& consumer);

// The same on one bulk path, for the tests and benchmarks that compare
// them; the path must be one that CanRun.
ScanEnd ScanOn(BulkPath path, const char* text, const ScanOptions& options, ReportConsumer& consumer);

// The directive line text[start, end) normalised, as ConditionGroup has it.
std::string DirectiveText(std::string_view text, std::size_t start, std::size_t end);

// Whether text[from, to) holds only blanks, tabs, line ends and comments.
bool HoldsNothing(std::string_view text, std::size_t from, std::size_t to);

}  // namespace declex

#endif  // DECLEX_SCAN_H_
