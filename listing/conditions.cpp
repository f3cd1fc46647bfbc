#include "conditions.h"

#include <vector>

// For now the lines stand in the order given, with no condition.
struct ConditionalListing::Tree {
  std::vector<std::string> lines;
};

ConditionalListing::ConditionalListing() : tree_(new Tree) {}
ConditionalListing::~ConditionalListing() = default;

void ConditionalListing::Add(const declex::Report& /*report*/, std::string_view line) {
  tree_->lines.emplace_back(line);
}

void ConditionalListing::EndText(const declex::ScanEnd& /*end*/) {}

bool ConditionalListing::Write(ListingSink& sink, std::string_view eol) const {
  bool ok = true;
  for (const std::string& line : tree_->lines) {
    ok = sink.Append(line.data(), line.size()) && ok;
    ok = sink.Append(eol.data(), eol.size()) && ok;
  }
  return ok;
}
