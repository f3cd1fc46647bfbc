#include "conditions.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The reports of one text form a tree: a branch holds prototype lines and
// the groups nested in it, in text order; a group holds its branches up to
// the last one in which a report was made. Branches after that one hold
// nothing and are never written, so they need not be known.
namespace {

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
  std::vector<std::string> directives;  // one per branch known so far
  std::vector<Branch> branches;
};

struct Text {
  Branch root;
  std::vector<std::unique_ptr<Group>> groups;
  std::unordered_map<std::uint32_t, Group*> groupsById;
  std::uint32_t includeGuard = 0;
};

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

bool IsWordChar(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_';
}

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

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The scanner never reads such a branch; neither does the listing.
bool OpensWithZero(std::string_view directive) {
  const DirectiveParts parts = SplitDirective(directive);
  return parts.word == "if" && TrimBlanks(parts.rest) == "0";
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

struct Line {
  std::string_view text;
  bool prototype;
};

// What rendering needs besides the groups: the block of prototype lines, and
// a place for the directives it rewrites, which must outlive the lines.
struct RenderContext {
  std::string_view lines;
  std::deque<std::string> rewritten;
};

// Two prototype lines that differ only in blanks before their end (or
// before their semicolon) are the same declaration.
std::string_view ComparedText(std::string_view line) {
  if (!line.empty() && line.back() == ';') line.remove_suffix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

bool SameLines(const std::vector<Line>& a, const std::vector<Line>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].prototype != b[i].prototype) return false;
    if (a[i].prototype ? ComparedText(a[i].text) != ComparedText(b[i].text)
                       : a[i].text != b[i].text)
      return false;
  }
  return true;
}

void Render(const Branch& branch, std::uint32_t guard, RenderContext& context,
            std::vector<Line>& out);

void RenderGroup(const Group& group, RenderContext& context, std::vector<Line>& out) {
  std::size_t first = 0;
  if (!group.directives.empty() && OpensWithZero(group.directives.front())) first = 1;
  std::vector<std::vector<Line>> rendered;
  std::size_t written = 0;  // branches up to the last that gives a line
  for (std::size_t i = first; i < group.branches.size(); ++i) {
    rendered.emplace_back();
    Render(group.branches[i], 0, context, rendered.back());
    if (!rendered.back().empty()) written = rendered.size();
  }
  if (written == 0) return;
  rendered.resize(written);

  // An "#else" ends a group, so it can only be the last written branch.
  // When every branch up to it says the same, so does the group.
  const std::size_t last = first + written - 1;
  if (SplitDirective(group.directives[last]).word == "else") {
    bool same = true;
    for (std::size_t i = 1; i < rendered.size() && same; ++i)
      same = SameLines(rendered[0], rendered[i]);
    if (same) {
      out.insert(out.end(), rendered[0].begin(), rendered[0].end());
      return;
    }
  }

  for (std::size_t i = 0; i < rendered.size(); ++i) {
    std::string_view directive = group.directives[first + i];
    if (i == 0 && first != 0) {
      context.rewritten.push_back(AsOpening(directive));
      directive = context.rewritten.back();
    }
    out.push_back({directive, false});
    out.insert(out.end(), rendered[i].begin(), rendered[i].end());
  }
  out.push_back({"#endif", false});
}

// `guard`: the id of the text's own include guard, whose lines stand with
// no condition (unless it has more than its one branch, which a guard never
// needs).
void Render(const Branch& branch, std::uint32_t guard, RenderContext& context,
            std::vector<Line>& out) {
  for (const Item& item : branch.items) {
    if (item.group == nullptr) {
      out.push_back({context.lines.substr(item.offset, item.length), true});
    } else if (guard != 0 && item.group->id == guard && item.group->branches.size() == 1) {
      Render(item.group->branches.front(), 0, context, out);
    } else {
      RenderGroup(*item.group, context, out);
    }
  }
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

void ConditionalListing::Add(const declex::Report& report, std::string_view line) {
  Text& text = tree_->current();
  Branch* branch = &text.root;
  if (report.conditions != nullptr) {
    for (const declex::ConditionGroup& condition : *report.conditions) {
      if (condition.directives.empty()) continue;  // no branch to stand in
      Group*& group = text.groupsById[condition.id];
      if (group == nullptr) {
        text.groups.push_back(std::make_unique<Group>());
        group = text.groups.back().get();
        group->id = condition.id;
        Item item;
        item.group = group;
        branch->items.push_back(std::move(item));
      }
      // Each report knows the directives up to its own branch.
      if (condition.directives.size() > group->directives.size()) {
        group->directives = condition.directives;
        group->branches.resize(condition.directives.size());
      }
      branch = &group->branches[condition.directives.size() - 1];
    }
  }
  Item item;
  item.offset = tree_->lines.size();
  item.length = line.size();
  tree_->lines.append(line);
  branch->items.push_back(item);
}

void ConditionalListing::EndText(const declex::ScanEnd& end) {
  tree_->current().includeGuard = end.includeGuard;
  tree_->texts.emplace_back();
}

bool ConditionalListing::Write(ListingSink& sink, std::string_view eol) const {
  bool ok = true;
  RenderContext context;
  context.lines = tree_->lines;
  std::vector<Line> lines;
  for (const Text& text : tree_->texts) {
    lines.clear();
    Render(text.root, text.includeGuard, context, lines);
    for (const Line& line : lines) {
      ok = sink.Append(line.text.data(), line.text.size()) && ok;
      ok = sink.Append(eol.data(), eol.size()) && ok;
    }
  }
  return ok;
}
