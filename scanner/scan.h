// The scanner's full interface, for the command and the tests. The dialog
// uses ScanPrototypes (prototype_scanner.h), which is Scan with the default
// options and the reports alone.
#ifndef DECLEX_SCAN_H_
#define DECLEX_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace declex {

struct ScanOptions {
  // Read every branch of every conditional group, except the branches that
  // "#if 0" opens (and the groups nested in them). Off: the first live
  // branch alone, as the dialog reads.
  bool everyBranch = false;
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
};

struct Report {
  std::int32_t line = 0;   // zero-based line of the body's opening brace
  std::string_view text;   // the header; valid only during the call
  // Open groups at the brace, outermost first. Empty unless everyBranch.
  const std::vector<ConditionGroup>* conditions = nullptr;
};

class ReportConsumer {
 public:
  virtual void OnReport(const Report& report) = 0;

 protected:
  ~ReportConsumer() = default;
};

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

struct ScanEnd {
  // Outermost first: an unclosed comment inside an unended body gives the
  // body, then the comment. Empty for a text that closes all it opens.
  std::vector<OpenAtEnd> open;
  // everyBranch only: the id of the group that is the text's own include
  // guard ("#ifndef X", then "#define X", before anything else, and its
  // "#endif" ends the text), 0 when there is none.
  std::uint32_t includeGuard = 0;
};

// Scans the NUL-terminated `text` (read up to its first NUL; shorter than
// 2 GiB) and hands every function header to `consumer`, in text order.
ScanEnd Scan(const char* text, const ScanOptions& options, ReportConsumer& consumer);

// Scan on one bulk path, whatever the processor, for the tests that compare
// them: sixteen bytes at a time with SSE2 (x86 only, and only where the
// processor has it), and one byte at a time; each exists in the libraries
// that hold its path. Scan takes the first where it can.
ScanEnd ScanSse2(const char* text, const ScanOptions& options, ReportConsumer& consumer);
ScanEnd ScanPortable(const char* text, const ScanOptions& options, ReportConsumer& consumer);

}  // namespace declex

#endif  // DECLEX_SCAN_H_
