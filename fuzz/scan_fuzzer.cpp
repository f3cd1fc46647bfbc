// Arbitrary bytes through the scanner and the composer. Besides crashes,
// leaks and undefined behaviour, it checks what every scan must keep:
// - a report holds no CR, LF, semicolon or brace and begins with no blank; its
//   line never decreases and never exceeds the line feeds of the text;
// - the listing is the guard, one "HEADER;" CR LF line per report, the end;
// - LF and CR LF line ends give the same reports and leave the same open
//   constructs, and nothing after the first NUL changes anything;
// - every bulk path (AVX2 and SSE2 where the processor has them, and portable) equals
//   the plain character-by-character model of the scan, in both readings,
//   and so does the first-branch reading of the text in small parts;
// - so do they all with given names (-DA -UB -DC=2), in both readings;
// - reading every branch reports all that the default mode reports and
//   more, every condition stack is well nested, and LF and CR LF agree;
// - with the variables asked for, the headers are those without, each
//   variable's line begins with "extern " and holds no line end and no
//   semicolon or brace outside its literals, and every path, the parts and
//   CR LF give the model's, in both readings.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bulk_path.h"
#include "composer.h"
#include "scan.h"
#include "scan_prototypes.h"

namespace {

using Reports = std::vector<std::pair<int, std::string>>;
Reports* g_pReports = nullptr;

int Collect(int line, const char* text) {
  g_pReports->emplace_back(line, text);
  return 0;
}

Reports Scan(const std::string& text) {
  Reports reports;
  g_pReports = &reports;
  ScanPrototypes(text.c_str(), Collect);
  g_pReports = nullptr;
  return reports;
}

[[noreturn]] void Fail(const char* what);

// One scan's whole result, on one path: the reports, a fingerprint of each
// one's conditions (a copy of each stack would cost the depth of the
// nesting per report) and what is left open.
struct Result {
  Reports reports;
  std::vector<std::uint64_t> conditions;
  std::vector<std::pair<int, int>> open;  // construct, line
  std::vector<std::pair<int, std::uint32_t>> directives;  // kind, group
  Reports variables;  // with ScanOptions::variables: each one's line and text
  std::vector<int> untagged;
  std::vector<std::size_t> variablesAt;  // where each came among the reports

  bool operator==(const Result& other) const {
    return reports == other.reports && conditions == other.conditions && open == other.open &&
           directives == other.directives && variables == other.variables && untagged == other.untagged &&
           variablesAt == other.variablesAt;
  }
  bool operator!=(const Result& other) const { return !(*this == other); }
};

void CheckConditions(const std::vector<declex::ConditionGroup>& stack,
                     std::unordered_map<std::uint32_t, std::size_t>& seen);

class Collector final : public declex::ReportConsumer {
 public:
  explicit Collector(Result& result) : result_(result) {}
  void OnReport(const declex::Report& report) override {
    if (report.variable) {
      result_.variables.emplace_back(report.line, std::string(report.text));
      result_.variablesAt.push_back(result_.reports.size());
      return;
    }
    result_.reports.emplace_back(report.line, std::string(report.text));
    // With comments asked for, each report's comment goes with it.
    if (report.comment.data() != nullptr) result_.reports.back().second += "\1" + std::string(report.comment);
    CheckConditions(*report.conditions, seen_);
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](const void* bytes, std::size_t size) {
      for (std::size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211ull;
    };
    for (const declex::ConditionGroup& group : *report.conditions) {
      const std::uint32_t fields[3] = {group.id, group.opensFalse ? 1u : 0u,
                                       static_cast<std::uint32_t>(group.directives.size())};
      mix(fields, sizeof fields);
      for (const std::string& line : group.directives) mix(line.c_str(), line.size() + 1);
    }
    result_.conditions.push_back(hash);
  }

 private:
  Result& result_;
  std::unordered_map<std::uint32_t, std::size_t> seen_;  // id: directives, each group checked once per size
};

// Runs the parts of a reading one after another: the same reading as at once.
class InTurn final : public declex::PartRunner {
 public:
  void RunAll(std::size_t count, void (*task)(void*, std::size_t), void* context) override {
    for (std::size_t i = 0; i < count; ++i) task(context, i);
  }
  std::size_t Threads() const override { return 1; }
};

Result ScanOn(declex::BulkPath path, const std::string& text, bool everyBranch = false, std::size_t partSize = 0,
              std::size_t limit = 0, const declex::Definitions* definitions = nullptr, bool variables = false,
              bool comments = false) {
  Result result;
  Collector collector(result);
  InTurn inTurn;
  declex::ScanOptions options;
  options.everyBranch = everyBranch;
  options.definitions = definitions;
  options.variables = variables;
  options.comments = comments;
  if (partSize != 0) {
    options.parts.runner = &inTurn;
    options.parts.partSize = partSize;
    options.parts.limit = limit;
  }
  const declex::ScanEnd end = declex::ScanOn(path, text.c_str(), options, collector);
  for (const declex::OpenAtEnd& open : end.open) {
    result.open.emplace_back(static_cast<int>(open.construct), open.line);
  }
  for (const declex::DirectiveAt& directive : end.directives) {
    result.directives.emplace_back(static_cast<int>(directive.kind), directive.group);
  }
  result.untagged = end.untaggedVariables;
  return result;
}

// Follows the first-branch reading as the command does for a mapped file:
// the length it gives is the whole buffer's, and it looks for the NUL a
// step ahead of each mark, ending the text there when the reading has not
// passed it yet.
class Follower final : public declex::ScanProgress {
 public:
  Follower(const std::string& bytes, std::size_t step, std::size_t size) : bytes_(bytes), step_(step) {
    length = size;
    LookAhead(0, 2 * step_);
    mark = step_;
  }
  void Passed(std::size_t position) override {
    LookAhead(position, position + 2 * step_);
    mark = position + step_;
  }
  // After the scan: whether it read past the NUL (the command then scans again up to it).
  bool Overtaken() {
    LookAhead(length, length);
    return overtaken_;
  }
  std::size_t nul() const { return nul_; }

 private:
  void LookAhead(std::size_t position, std::size_t until) {
    until = std::min(until, length);
    for (; checked_ < until && !found_; ++checked_) {
      if (bytes_[checked_] != '\0') continue;
      found_ = true;
      nul_ = checked_;
      overtaken_ = nul_ < position;
      length = overtaken_ ? position : nul_;
    }
  }
  const std::string& bytes_;
  std::size_t step_;
  std::size_t checked_ = 0;
  std::size_t nul_ = 0;
  bool found_ = false;
  bool overtaken_ = false;
};

Result FollowedScan(const std::string& bytes, std::size_t step) {
  Result result;
  {
    Collector collector(result);
    Follower follower(bytes, step, bytes.size());
    declex::ScanOptions options;
    options.progress = &follower;
    const declex::ScanEnd end = declex::Scan(bytes.c_str(), options, collector);
    if (!follower.Overtaken()) {
      for (const declex::OpenAtEnd& open : end.open) result.open.emplace_back(static_cast<int>(open.construct), open.line);
      return result;
    }
    result = Result();
    Follower again(bytes, step, follower.nul());
    options.progress = &again;
    Collector collector2(result);
    const declex::ScanEnd second = declex::Scan(bytes.c_str(), options, collector2);
    if (again.Overtaken()) Fail("a text scanned again up to its NUL passed a NUL");
    for (const declex::OpenAtEnd& open : second.open) result.open.emplace_back(static_cast<int>(open.construct), open.line);
  }
  return result;
}

// A header's text outside its literals, and the literals themselves: a
// quote opens one unless it follows a run of word characters that begins
// with a digit (a digit separator).
void SplitLiterals(const std::string& header, std::string& outside, std::vector<std::string>& literals,
                   bool& ambiguous) {
  bool digitRun = false;
  ambiguous = false;
  for (std::size_t at = 0; at < header.size();) {
    const unsigned char ch = static_cast<unsigned char>(header[at]);
    const bool word = std::isalnum(ch) || ch == '_' || ch >= 0x80;
    if (word) {
      const unsigned char before = at == 0 ? ' ' : static_cast<unsigned char>(header[at - 1]);
      const bool continues = std::isalnum(before) || before == '_' || before >= 0x80 || (digitRun && before == '\'');
      if (!continues) digitRun = std::isdigit(ch) != 0;
      outside += header[at++];
      continue;
    }
    // After a number's run, quotes are its separators, one after another too;
    // but a line break that the header dropped may have ended the run, and
    // then the quote opened a literal: only the text tells.
    if (ch == '\'' && digitRun) {
      ambiguous = true;
      outside += header[at++];
      continue;
    }
    // Character literals are kept out of the rest but not compared with the
    // text: a header joins words that the text keeps apart, so only the
    // text's runs tell a separator from a literal, and a literal that ends
    // by the toggle of backslash pairs is not read so here.
    const bool unchecked = ch == '\'';
    // A backslash before a line end inside it was dropped from the header,
    // so even where it ends is the text's to tell.
    if (unchecked) ambiguous = true;
    digitRun = false;
    if (ch != '"' && ch != '\'') {
      outside += header[at++];
      continue;
    }
    // Where a literal ends, by the scanner's rules: a string's quote unless
    // escaped; a character literal's quote unless a backslash is right before
    // it, which the toggle of backslash pairs undoes.
    std::size_t end = at + 1;
    for (bool escaped = false, toggle = false; end < header.size(); ++end) {
      const char here = header[end];
      const char before = header[end - 1];
      if (ch == '\'') {
        if (here == '\\' && before == '\\' && end - 1 > at) toggle = !toggle;
        if (here == '\'' && (toggle || before != '\\' || end - 1 == at)) {
          ++end;
          break;
        }
      } else if (escaped) {
        escaped = false;
      } else if (here == '\\') {
        escaped = true;
      } else if (here == '"') {
        ++end;
        break;
      }
    }
    // After a character literal, or a quote that may be a separator, where
    // the later literals begin is the text's to tell as well.
    if (!unchecked && !ambiguous) literals.push_back(header.substr(at, end - at));
    at = end;
  }
}

// The word after the hash of a normalised directive line.
std::string DirectiveWord(const std::string& line) {
  std::size_t at = line.size() > 1 && line[1] == ' ' ? 2 : 1;
  std::size_t end = at;
  while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_' ||
                               static_cast<unsigned char>(line[end]) >= 0x80)) {
    ++end;
  }
  return line.substr(at, end - at);
}

// Outermost first, ids rising; each group opened by an if and continued by
// branch directives; a group met again has only gained branches.
void CheckConditions(const std::vector<declex::ConditionGroup>& stack,
                     std::unordered_map<std::uint32_t, std::size_t>& seen) {
  std::uint32_t last = 0;
  for (const declex::ConditionGroup& group : stack) {
    if (group.id <= last) Fail("condition ids do not rise outward in");
    last = group.id;
    if (group.directives.empty()) Fail("a group without directives");
    const auto known = seen.find(group.id);
    if (known != seen.end()) {
      if (group.directives.size() < known->second) Fail("a group lost branches");
      if (group.directives.size() == known->second) continue;
    }
    seen[group.id] = group.directives.size();
    for (std::size_t i = 0; i < group.directives.size(); ++i) {
      const std::string& line = group.directives[i];
      if (line.empty() || line[0] != '#' || line.back() == ' ') Fail("a directive line not normalised");
      const std::string word = DirectiveWord(line);
      const bool opens = word == "if" || word == "ifdef" || word == "ifndef";
      const bool continues = word == "elif" || word == "elifdef" || word == "elifndef" || word == "else";
      if (i == 0 ? !opens : !continues) Fail("a group's directives out of order");
    }
  }
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = bytes.substr(0, bytes.find('\0'));  // what a scan sees
  const Reports reports = Scan(bytes);

  long lineFeeds = 0;
  for (char ch : text) lineFeeds += ch == '\n';
  // The text without carriage returns, line feeds and the backslashes before
  // them: a literal of a header is gathered as it stands in it.
  std::string flat;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' || text[at] == '\n') continue;
    if (text[at] == '\\') {
      std::size_t next = at + 1;
      while (next < text.size() && text[next] == '\r') ++next;
      if (next < text.size() && text[next] == '\n') continue;
    }
    flat += text[at];
  }
  int lastLine = 0;
  for (const auto& [line, header] : reports) {
    if (header.find_first_of("\r\n") != std::string::npos) Fail("a report holds CR or LF");
    std::string outside;
    std::vector<std::string> literals;
    bool ambiguous = false;
    SplitLiterals(header, outside, literals, ambiguous);
    if (!ambiguous && outside.find_first_of(";{}") != std::string::npos) {
      Fail("a report holds ';' or a brace outside its literals");
    }
    for (const std::string& literal : literals) {
      if (flat.find(literal) == std::string::npos) Fail("a literal of a report is not as the text has it");
    }
    if (!header.empty() && header[0] == ' ') Fail("a report begins with a blank");
    if (line < lastLine) Fail("report lines decrease");
    if (line > lineFeeds) Fail("a report line exceeds the line feeds of the text");
    lastLine = line;
  }

  std::string expected = "#ifndef FOO_H_\r\n#define FOO_H_\r\n\r\n";
  for (const auto& report : reports) expected += report.second + ";\r\n";
  expected += "\r\n#endif\r\n\r\n";
  MemorySink sink;
  if (!ComposeListing(bytes.c_str(), sink)) Fail("the listing failed");
  if (std::string(sink.data(), sink.size()) != expected) Fail("the listing is not the reports in the frame");

  std::string crlf;
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  if (Scan(text + std::string(1, '\0') + "int after(void) { }\n") != reports) Fail("text after a NUL changes the reports");

  using declex::BulkPath;
  const Result model = ScanOn(BulkPath::kModel, bytes);
  if (model.reports != reports) Fail("the scan differs from the character-by-character model");
  if (ScanOn(BulkPath::kPortable, bytes) != model) Fail("the portable bulk path differs from the model");
  if (ScanOn(BulkPath::kSse2, bytes) != model) Fail("the SSE2 bulk path differs from the model");
  if (declex::CanRun(BulkPath::kAvx2) && ScanOn(BulkPath::kAvx2, bytes) != model) {
    Fail("the AVX2 bulk path differs from the model");
  }
  if (ScanOn(BulkPath::kPortable, crlf) != model) Fail("CR LF line ends change the scan");
  if (ScanOn(BulkPath::kSse2, bytes, false, 1, bytes.size()) != model) {
    Fail("a reading in the most parts, which look for the NUL, differs from the model");
  }
  if (ScanOn(BulkPath::kPortable, crlf, false, 1 + size % 97) != model) {
    Fail("a reading in parts differs from the model");
  }
  if (FollowedScan(bytes, 1 + size % 61) != model) Fail("a followed scan differs from the model");

  const Result every = ScanOn(BulkPath::kModel, bytes, true);
  if (ScanOn(BulkPath::kSse2, bytes, true) != every) Fail("every branch: the SSE2 path differs from the model");
  if (declex::CanRun(BulkPath::kAvx2) && ScanOn(BulkPath::kAvx2, bytes, true) != every) {
    Fail("every branch: the AVX2 path differs from the model");
  }
  if (ScanOn(BulkPath::kPortable, bytes, true) != every) Fail("every branch: the portable path differs from the model");
  if (ScanOn(BulkPath::kPortable, crlf, true) != every) Fail("every branch: CR LF line ends change the scan");

  // A fixed few names given: each path reads as the model, in both readings.
  static const declex::Definitions* const given = [] {
    static declex::Definitions definitions;
    definitions.Define("A", {1, false});
    definitions.Undefine("B");
    definitions.Define("C", {2, false});
    return &definitions;
  }();
  for (const bool everyBranch : {false, true}) {
    const Result decided = ScanOn(BulkPath::kModel, bytes, everyBranch, 0, 0, given);
    // Names decide directives only: a text without any reads as without names.
    if (bytes.find('#') == std::string::npos && decided != (everyBranch ? every : model)) {
      Fail("given names change a text without directives");
    }
    if (ScanOn(BulkPath::kPortable, bytes, everyBranch, 0, 0, given) != decided) {
      Fail("given names: the portable path differs from the model");
    }
    if (ScanOn(BulkPath::kSse2, bytes, everyBranch, 0, 0, given) != decided) {
      Fail("given names: the SSE2 path differs from the model");
    }
    if (declex::CanRun(BulkPath::kAvx2) && ScanOn(BulkPath::kAvx2, bytes, everyBranch, 0, 0, given) != decided) {
      Fail("given names: the AVX2 path differs from the model");
    }
    if (ScanOn(BulkPath::kSse2, crlf, everyBranch, 0, 0, given) != decided) {
      Fail("given names: CR LF line ends change the scan");
    }
  }

  // The variables: beside the headers, never changing them.
  for (const bool everyBranch : {false, true}) {
    const Result plain = everyBranch ? every : model;
    const Result withVariables = ScanOn(BulkPath::kModel, bytes, everyBranch, 0, 0, nullptr, true);
    if (withVariables.reports != plain.reports || withVariables.open != plain.open ||
        withVariables.conditions != plain.conditions) {
      Fail("variables: the headers are not those without them");
    }
    int last = 0;
    for (const auto& [line, declaration] : withVariables.variables) {
      if (declaration.compare(0, 7, "extern ") != 0 || declaration.size() == 7) Fail("variables: not an extern line");
      if (declaration.find_first_of("\r\n") != std::string::npos) Fail("variables: a line end in one");
      std::string outside;
      std::vector<std::string> literals;
      bool ambiguous = false;
      SplitLiterals(declaration, outside, literals, ambiguous);
      if (!ambiguous && outside.find_first_of(";{}") != std::string::npos) {
        Fail("variables: a semicolon or a brace outside literals");
      }
      if (line < last || line > lineFeeds) Fail("variables: lines out of order or past the text");
      last = line;
    }
    if (ScanOn(BulkPath::kPortable, bytes, everyBranch, 0, 0, nullptr, true) != withVariables) {
      Fail("variables: the portable path differs from the model");
    }
    if (ScanOn(BulkPath::kSse2, bytes, everyBranch, 0, 0, nullptr, true) != withVariables) {
      Fail("variables: the SSE2 path differs from the model");
    }
    if (declex::CanRun(BulkPath::kAvx2) && ScanOn(BulkPath::kAvx2, bytes, everyBranch, 0, 0, nullptr, true) != withVariables) {
      Fail("variables: the AVX2 path differs from the model");
    }
    if (ScanOn(BulkPath::kSse2, crlf, everyBranch, 0, 0, nullptr, true) != withVariables) {
      Fail("variables: CR LF line ends change them");
    }
    if (!everyBranch && ScanOn(BulkPath::kSse2, bytes, false, 1 + size % 89, 0, nullptr, true) != withVariables) {
      Fail("variables: a reading in parts differs from the model");
    }
  }
  // With comments: the same reports, each with its comment, alike on every path.
  for (const bool everyBranch : {false, true}) {
    const Result commented = ScanOn(BulkPath::kModel, bytes, everyBranch, 0, 0, nullptr, false, true);
    const Result& plain = everyBranch ? every : model;
    if (commented.reports.size() != plain.reports.size()) Fail("comments change what is reported");
    for (std::size_t i = 0; i < commented.reports.size() && i < plain.reports.size(); ++i) {
      const std::string& shown = commented.reports[i].second;
      if (shown.compare(0, plain.reports[i].second.size(), plain.reports[i].second) != 0) {
        Fail("comments change a report");
      }
      // A comment is one of the text's, whole.
      const std::string comment = shown.substr(std::min(shown.size(), plain.reports[i].second.size() + 1));
      if (!comment.empty() && (text.find(comment) == std::string::npos || comment.compare(0, 1, "/") != 0)) {
        Fail("a comment is not one of the text's");
      }
    }
    if (ScanOn(BulkPath::kPortable, bytes, everyBranch, 0, 0, nullptr, false, true) != commented) {
      Fail("comments: the portable path differs from the model");
    }
    if (ScanOn(BulkPath::kSse2, bytes, everyBranch, 0, 0, nullptr, false, true) != commented) {
      Fail("comments: the SSE2 path differs from the model");
    }
    if (declex::CanRun(BulkPath::kAvx2) && ScanOn(BulkPath::kAvx2, bytes, everyBranch, 0, 0, nullptr, false, true) != commented) {
      Fail("comments: the AVX2 path differs from the model");
    }
  }

  Reports remaining = every.reports;
  for (const auto& report : reports) {
    auto found = std::find(remaining.begin(), remaining.end(), report);
    if (found == remaining.end()) Fail("every branch misses a report of the default mode");
    remaining.erase(found);
  }
  return 0;
}
