#include "conditions.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chars.h"

// The reports of one text form a tree: a branch holds prototype lines and
// the groups nested in it, in text order; a group holds its branches up to
// the last one in which a report was made. Branches after that one hold
// nothing and are never written, so they need not be known.
//
// Nothing here recurses on the nesting of groups, and each report costs the
// groups it opens, not those it lies in: any depth of groups, and any number
// of branches, is written in time linear in the tree.
namespace {

using declex::IsBlank;
using declex::IsWordChar;
using declex::TrimBlanks;

struct Group;

// The bytes of every prototype line lie in one block, so that a listing of
// thousands of lines costs a few allocations, not one per line.
struct Item {
  std::size_t offset = 0;  // a prototype line in the block, when `group` is null
  std::size_t length = 0;
  Group* group = nullptr;  // a nested group
};

struct Branch {
  std::vector<Item> items;
};

struct Group {
  std::uint32_t id = 0;
  std::size_t index = 0;  // in Text::groups
  bool opensFalse = false;
  std::vector<std::string> directives;  // one per branch known so far
  std::vector<Branch> branches;
};

struct Text {
  Branch root;
  std::vector<std::unique_ptr<Group>> groups;  // parents before their children
  std::unordered_map<std::uint32_t, Group*> groupsById;
  std::uint32_t includeGuard = 0;
};

// A directive line split at its word: "# elif  B" gives "# ", "elif", " B".
struct DirectiveParts {
  std::string_view lead;
  std::string_view word;
  std::string_view rest;
};

DirectiveParts SplitDirective(std::string_view line) {
  std::size_t start = 0;
  if (start < line.size() && line[start] == '#') ++start;
  while (start < line.size() && IsBlank(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && IsWordChar(line[end])) ++end;
  return {line.substr(0, start), line.substr(start, end - start), line.substr(end)};
}

// The directive of a group's first written branch: an "#elif" that follows
// a left-out "#if 0" opens the group now.
std::string AsOpening(std::string_view directive) {
  const DirectiveParts parts = SplitDirective(directive);
  std::string_view word;
  if (parts.word == "elif") {
    word = "if";
  } else if (parts.word == "elifdef") {
    word = "ifdef";
  } else if (parts.word == "elifndef") {
    word = "ifndef";
  } else {
    return std::string(directive);
  }
  std::string opening(parts.lead);
  opening += word;
  opening += parts.rest;
  return opening;
}

// A piece of what a group writes: a line, or all that a nested group writes.
struct Piece {
  std::string_view text;
  bool prototype = false;
  const Group* group = nullptr;
};

// What a group writes, in pieces: its own lines and its nested groups'.
struct Rendering {
  std::vector<Piece> pieces;
  std::size_t lines = 0;
};

// Two prototype lines that differ only in blanks before their end (or
// before their semicolon) are the same declaration.
std::string_view ComparedText(std::string_view line) {
  if (!line.empty() && line.back() == ';') line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

// The lines of pieces one after the other, nested groups opened on a stack.
class LineWalker {
 public:
  LineWalker(const std::vector<Piece>& pieces, const std::vector<Rendering>& renderings)
      : renderings_(renderings) {
    stack_.push_back({&pieces, 0});
  }
  // The next line, or null at the end.
  const Piece* Next() {
    while (!stack_.empty()) {
      auto& [pieces, at] = stack_.back();
      if (at == pieces->size()) {
        stack_.pop_back();
        continue;
      }
      const Piece& piece = (*pieces)[at++];
      if (piece.group == nullptr) return &piece;
      stack_.push_back({&renderings_[piece.group->index].pieces, 0});
    }
    return nullptr;
  }

 private:
  const std::vector<Rendering>& renderings_;
  std::vector<std::pair<const std::vector<Piece>*, std::size_t>> stack_;
};

class Renderer {
 public:
  Renderer(const Text& text, std::string_view lines, std::deque<std::string>& rewritten)
      : text_(text), lines_(lines), rewritten_(rewritten), renderings_(text.groups.size()) {
    // Children before their parents.
    for (std::size_t i = text.groups.size(); i-- > 0;) Render(*text.groups[i]);
  }

  void Write(std::vector<Piece>& out) const {
    std::size_t lines = 0;
    Expand(text_.root, out, lines, true);
  }

  const std::vector<Rendering>& renderings() const { return renderings_; }

 private:
  bool IsGuard(const Group& group) const {
    return text_.includeGuard != 0 && group.id == text_.includeGuard && group.branches.size() == 1;
  }

  // A branch's items as pieces. At the top, the text's own include guard
  // stands for its lines alone (unless it has more than its one branch,
  // which a guard never needs).
  void Expand(const Branch& branch, std::vector<Piece>& out, std::size_t& lines, bool top) const {
    for (const Item& item : branch.items) {
      if (item.group == nullptr) {
        out.push_back({lines_.substr(item.offset, item.length), true, nullptr});
        ++lines;
      } else if (top && IsGuard(*item.group)) {
        Expand(item.group->branches.front(), out, lines, false);
      } else if (renderings_[item.group->index].lines != 0) {
        out.push_back({{}, false, item.group});
        lines += renderings_[item.group->index].lines;
      }
    }
  }

  std::size_t LinesOf(const Branch& branch) const {
    std::size_t lines = 0;
    for (const Item& item : branch.items) {
      lines += item.group == nullptr ? 1 : renderings_[item.group->index].lines;
    }
    return lines;
  }

  bool Same(const Branch& a, const Branch& b) const {
    if (LinesOf(a) != LinesOf(b)) return false;
    std::vector<Piece> first, second;
    std::size_t lines = 0;
    Expand(a, first, lines, false);
    Expand(b, second, lines, false);
    LineWalker left(first, renderings_), right(second, renderings_);
    for (;;) {
      const Piece* x = left.Next();
      const Piece* y = right.Next();
      if (x == nullptr || y == nullptr) return x == y;
      if (x->prototype != y->prototype) return false;
      if (x->prototype ? ComparedText(x->text) != ComparedText(y->text) : x->text != y->text) return false;
    }
  }

  void Render(const Group& group) {
    Rendering& rendering = renderings_[group.index];
    const std::size_t first = group.opensFalse ? 1 : 0;
    std::size_t written = 0;  // branches up to the last that gives a line
    for (std::size_t i = first; i < group.branches.size(); ++i) {
      if (LinesOf(group.branches[i]) != 0) written = i - first + 1;
    }
    if (written == 0) return;

    // An "#else" ends a group, so it can only be the last written branch.
    // When every branch up to it says the same, so does the group.
    const std::size_t last = first + written - 1;
    if (SplitDirective(group.directives[last]).word == "else") {
      bool same = true;
      for (std::size_t i = first + 1; i <= last && same; ++i) same = Same(group.branches[first], group.branches[i]);
      if (same) {
        Expand(group.branches[first], rendering.pieces, rendering.lines, false);
        return;
      }
    }

    for (std::size_t i = first; i <= last; ++i) {
      std::string_view directive = group.directives[i];
      if (i == first && first != 0) {
        rewritten_.push_back(AsOpening(directive));
        directive = rewritten_.back();
      }
      rendering.pieces.push_back({directive, false, nullptr});
      ++rendering.lines;
      Expand(group.branches[i], rendering.pieces, rendering.lines, false);
    }
    rendering.pieces.push_back({"#endif", false, nullptr});
    ++rendering.lines;
  }

  const Text& text_;
  std::string_view lines_;
  std::deque<std::string>& rewritten_;
  std::vector<Rendering> renderings_;
};

// The identifier after the directive word `word` in a normalised directive
// line, followed by nothing or, with `anythingAfter`, by a blank; empty
// otherwise.
std::string_view NameAfter(std::string_view line, std::string_view word, bool anythingAfter) {
  if (line.empty() || line[0] != '#') return {};
  line.remove_prefix(1);
  if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
  if (line.size() <= word.size() || line.substr(0, word.size()) != word || line[word.size()] != ' ') return {};
  line.remove_prefix(word.size() + 1);
  std::size_t end = 0;
  while (end < line.size() && IsWordChar(line[end])) ++end;
  if (end == 0 || declex::IsDigit(line[0])) return {};
  if (end < line.size() && !(anythingAfter && line[end] == ' ')) return {};
  return line.substr(0, end);
}

// The text's own include guard, the first group: "#ifndef X" before
// anything else, "#define X" before anything but other directives (sqlite3.c
// defines SQLITE_CORE first), one branch, and its endif ending the text.
// Its id, or 0.
std::uint32_t IncludeGuardOf(std::string_view text, const std::vector<declex::DirectiveAt>& directives) {
  using declex::Directive;
  std::size_t at = 0;
  while (at < directives.size() && directives[at].group != 1) ++at;
  if (at == directives.size() || directives[at].kind != Directive::kOpen) return 0;
  const declex::DirectiveAt& opening = directives[at];
  const std::string name(NameAfter(declex::DirectiveText(text, opening.start, opening.end), "ifndef", false));
  if (name.empty() || !declex::HoldsNothing(text, 0, opening.start)) return 0;
  // Directives between "#ifndef X" and "#define X", nothing else.
  std::size_t openEnd = opening.end;
  for (++at;; ++at) {
    if (at == directives.size()) return 0;
    const declex::DirectiveAt& next = directives[at];
    if (!declex::HoldsNothing(text, openEnd, next.start)) return 0;
    if (NameAfter(declex::DirectiveText(text, next.start, next.end), "define", true) == name) break;
    if (next.kind != Directive::kOther) return 0;
    openEnd = next.end;
  }
  for (++at; at < directives.size(); ++at) {
    if (directives[at].group != 1) continue;
    if (directives[at].kind != Directive::kClose) return 0;  // a second branch
    return declex::HoldsNothing(text, directives[at].end, text.size()) ? 1 : 0;
  }
  return 0;
}

}  // namespace

struct ConditionalListing::Tree {
  std::vector<Text> texts;
  std::string lines;

  Text& current() {
    if (texts.empty()) texts.emplace_back();
    return texts.back();
  }
};

ConditionalListing::ConditionalListing() : tree_(new Tree) {}
ConditionalListing::~ConditionalListing() = default;

namespace {

// A group as the report knows it: its directives up to the report's branch.
Branch& BranchOf(Group& group, const declex::ConditionGroup& condition) {
  for (std::size_t i = group.directives.size(); i < condition.directives.size(); ++i) {
    group.directives.push_back(condition.directives[i]);
  }
  if (group.branches.size() < group.directives.size()) group.branches.resize(group.directives.size());
  return group.branches[condition.directives.size() - 1];
}

}  // namespace

void ConditionalListing::Add(const declex::Report& report, std::string_view line) {
  Text& text = tree_->current();
  Branch* branch = &text.root;
  if (report.conditions != nullptr && !report.conditions->empty()) {
    const std::vector<declex::ConditionGroup>& conditions = *report.conditions;
    // A group's id tells all the groups around it, so the innermost one
    // already known is where the new ones begin.
    std::size_t known = conditions.size();
    while (known > 0 && text.groupsById.find(conditions[known - 1].id) == text.groupsById.end()) --known;
    if (known > 0) branch = &BranchOf(*text.groupsById[conditions[known - 1].id], conditions[known - 1]);
    for (std::size_t i = known; i < conditions.size(); ++i) {
      const declex::ConditionGroup& condition = conditions[i];
      text.groups.push_back(std::make_unique<Group>());
      Group* group = text.groups.back().get();
      group->id = condition.id;
      group->index = text.groups.size() - 1;
      group->opensFalse = condition.opensFalse;
      text.groupsById[condition.id] = group;
      Item item;
      item.group = group;
      branch->items.push_back(item);
      branch = &BranchOf(*group, condition);
    }
  }
  Item item;
  item.offset = tree_->lines.size();
  item.length = line.size();
  tree_->lines.append(line);
  branch->items.push_back(item);
}

void ConditionalListing::EndText(const char* text, const declex::ScanEnd& end) {
  tree_->current().includeGuard = IncludeGuardOf(text != nullptr ? text : "", end.directives);
  tree_->texts.emplace_back();
}

bool ConditionalListing::Write(ListingSink& sink, std::string_view eol) const {
  bool ok = true;
  std::deque<std::string> rewritten;
  for (const Text& text : tree_->texts) {
    const Renderer renderer(text, tree_->lines, rewritten);
    std::vector<Piece> top;
    renderer.Write(top);
    LineWalker walker(top, renderer.renderings());
    while (const Piece* line = walker.Next()) {
      ok = sink.Append(line->text.data(), line->text.size()) && ok;
      ok = sink.Append(eol.data(), eol.size()) && ok;
    }
  }
  return ok;
}
