// The scanner's interface for the command and the tests: the scan's result
// as scan.h gives it, and the conditions of an every-branch scan. The
// dialog's entry point is apart, in scan_prototypes.cpp, so that the add-in
// links none of this.
#include "scan.h"

#include "lexical.h"

namespace {

// The open groups that every report of an every-branch scan carries.
class ConditionStack final : public declex::Conditions {
 public:
  ConditionStack(std::vector<declex::DirectiveAt>& directives, std::vector<std::int32_t>& crowded)
      : directives_(directives), crowded_(crowded) {
    directives_.reserve(1024);
  }
  // Groups open and close by the thousand: a closed one is kept with its
  // memory, and so are the directive lines that it held; a few of them,
  // so that a deep nest, once closed, keeps nothing.
  void Open(std::uint32_t id, std::string_view directive, bool opensFalse) override {
    if (spareGroups_.empty()) {
      groups_.emplace_back();
    } else {
      groups_.push_back(std::move(spareGroups_.back()));
      spareGroups_.pop_back();
    }
    declex::ConditionGroup& group = groups_.back();
    group.id = id;
    group.opensFalse = opensFalse;
    while (!group.directives.empty()) {
      if (spareLines_.size() < kMostSpares) spareLines_.push_back(std::move(group.directives.back()));
      group.directives.pop_back();
    }
    Branch(directive);
  }
  void Branch(std::string_view directive) override {
    std::vector<std::string>& directives = groups_.back().directives;
    if (spareLines_.empty()) {
      directives.emplace_back(directive);
    } else {
      directives.push_back(std::move(spareLines_.back()));
      spareLines_.pop_back();
      directives.back().assign(directive);
    }
  }
  void Close() override {
    if (spareGroups_.size() < kMostSpares) spareGroups_.push_back(std::move(groups_.back()));
    groups_.pop_back();
  }
  void Met(declex::Directive kind, std::uint32_t group, std::size_t start, std::size_t end) override {
    directives_.push_back({kind, group, start, end});
  }
  void TooManyAlternatives(std::int32_t line) override { crowded_.push_back(line); }
  const std::vector<declex::ConditionGroup>& Current() const { return groups_; }

 private:
  std::vector<declex::ConditionGroup> groups_;
  static constexpr std::size_t kMostSpares = 64;
  std::vector<declex::ConditionGroup> spareGroups_;
  std::vector<std::string> spareLines_;
  std::vector<declex::DirectiveAt>& directives_;
  std::vector<std::int32_t>& crowded_;
};

// Reports carry no conditions unless every branch is read.
const std::vector<declex::ConditionGroup> kNoConditions;

class ConsumerSink final : public declex::FoundSink {
 public:
  ConsumerSink(declex::ReportConsumer& consumer, const std::vector<declex::ConditionGroup>& conditions,
               const declex::ScanOptions& options, declex::ScanEnd& end, const char* text, bool withComments)
      : consumer_(consumer), conditions_(conditions), untagged_(end.untaggedVariables), text_(text) {
    variables = options.variables;
    comments = withComments;
  }
  void OnFound(std::int32_t line, const char* text, std::size_t length) override {
    Send(line, text, length, false);
  }
  void OnVariable(std::int32_t line, const char* text, std::size_t length) override {
    Send(line, text, length, true);
  }
  void OnUntaggedVariable(std::int32_t line) override { untagged_.push_back(line); }

 private:
  void Send(std::int32_t line, const char* text, std::size_t length, bool variable) {
    declex::Report report;
    report.line = line;
    report.text = std::string_view(text, length);
    report.conditions = &conditions_;
    report.variable = variable;
    if (comments) report.comment = std::string_view(text_ + comment.start, comment.stop - comment.start);
    consumer_.OnReport(report);
  }

  declex::ReportConsumer& consumer_;
  const std::vector<declex::ConditionGroup>& conditions_;
  std::vector<std::int32_t>& untagged_;
  const char* text_;
};

}  // namespace

declex::ScanEnd declex::ScanOn(BulkPath path, const char* text, const ScanOptions& options,
                               ReportConsumer& consumer) {
  ScanEnd end;
  OpenList open;
  // What the names decide is the reading's own: a #define in the text changes it.
  const bool decides = options.definitions != nullptr;
  const Definitions none;
  Decider decider(decides ? *options.definitions : none);
  if (decides && decider.failed()) {
    end.outOfMemory = true;
    return end;
  }
  Decider* const deciding = decides ? &decider : nullptr;
  if (options.everyBranch) {
    ConditionStack conditions(end.directives, end.tooManyAlternatives);
    ConsumerSink sink(consumer, conditions.Current(), options, end, text, options.comments);
    open = ReadEveryBranch(path, text, sink, conditions, deciding);
  } else if (options.parts.runner != nullptr && options.progress == nullptr && !decides && !options.comments) {
    // A part begins after a line end: the comment above its first header would lie in the part before.
    ConsumerSink sink(consumer, kNoConditions, options, end, text, false);
    open = ReadFirstBranchInParts(path, text, sink, options.parts);
  } else {
    ConsumerSink sink(consumer, kNoConditions, options, end, text, options.comments);
    sink.progress = options.progress;
    open = ReadFirstBranch(path, text, sink, deciding);
  }
  end.open.assign(open.items, open.items + open.count);
  end.outOfMemory = open.outOfMemory;
  return end;
}

declex::ScanEnd declex::Scan(const char* text, const ScanOptions& options, ReportConsumer& consumer) {
  return ScanOn(FastestPath(), text, options, consumer);
}

std::string declex::DirectiveText(std::string_view text, std::size_t start, std::size_t end) {
  ByteBlock out;
  NormaliseDirective(reinterpret_cast<const unsigned char*>(text.data()), start, end, out);
  return std::string(out.view());
}

bool declex::HoldsNothing(std::string_view text, std::size_t from, std::size_t to) {
  return HoldsOnlyBlanksAndComments(reinterpret_cast<const unsigned char*>(text.data()), from, to);
}
