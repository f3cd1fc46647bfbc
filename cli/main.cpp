// declex: the include file for C source files, for scripts and builds. With
// no option it writes the listing that the add-in's dialog shows.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "conditions.h"
#include "destination.h"
#include "input_text.h"
#include "listing.h"
#include "options.h"
#include "output_file.h"
#include "part_threads.h"
#include "scan.h"
#include "system.h"

namespace {

constexpr int kExitStale = 1;  // --check: OUT or HEADER is not what would be written

// LF when the first line ends with a bare LF; CR LF otherwise, as in the IDE.
std::string LineEndOf(const char* text) {
  const char* end = text;
  while (*end != '\0' && *end != '\n') ++end;
  return *end == '\n' && (end == text || end[-1] != '\r') ? "\n" : "\r\n";
}

// Hands each function header to where the command's output goes.
class Consumer final : public declex::ReportConsumer {
 public:
  Consumer(const Options& options, const ListingFrame& frame, ListingSink& sink, ConditionalListing* conditional)
      : options_(options), frame_(frame), sink_(sink), conditional_(conditional) {}

  // The file's name starts each report line when there are several.
  void BeginText(const std::string& prefix) { prefix_ = prefix; }

  void OnReport(const declex::Report& report) override {
    // A definition of objects is never static.
    if (options_.noStatic && !report.variable && DeclaresStatic(report.text)) return;
    if (options_.reports) {
      line_ = prefix_;
      line_ += std::to_string(report.line);
      line_ += '\t';
      line_ += report.text;
      // A variable's report is its line as listed.
      if (report.variable) line_ += ';';
      line_ += frame_.eol;
      sink_.Append(line_.data(), line_.size());
    } else if (conditional_ != nullptr) {
      // The comment goes with its prototype, under the same conditions.
      if (options_.comments) {
        for (const std::string_view line : CommentLines(report.comment)) conditional_->Add(report, line);
      }
      line_.assign(report.text.data(), report.text.size());
      line_ += ';';
      conditional_->Add(report, line_);
    } else {
      if (options_.comments) AppendCommentLines(sink_, report.comment, frame_);
      AppendPrototypeLine(sink_, report.text, frame_);
    }
  }

 private:
  const Options& options_;
  const ListingFrame& frame_;
  ListingSink& sink_;
  ConditionalListing* conditional_;
  std::string prefix_;
  std::string line_;
};

const char* Describe(declex::OpenConstruct construct) {
  switch (construct) {
    case declex::OpenConstruct::kBlockComment:
      return "the comment that opens here does not end";
    case declex::OpenConstruct::kStringLiteral:
      return "the string literal that opens here does not end";
    case declex::OpenConstruct::kCharLiteral:
      return "the character literal that opens here does not end";
    case declex::OpenConstruct::kBody:
      return "the body that opens here does not end; functions after it are missing";
    case declex::OpenConstruct::kOpenBrace:
      return "the brace that opens here is never closed";
    case declex::OpenConstruct::kCloseBrace:
      return "this closing brace matches no opening one";
  }
  return "the text does not end as it began";
}

// The command's threads, for a long text's reading in parts.
class SystemThreads final : public declex::ThreadStarter {
 public:
  void* Start(void (*run)(void*), void* argument) override { return sys::StartThread(run, argument); }
  void Join(void* thread) override { sys::JoinThread(thread); }
};

// The guard and the line end as the options and the destination decide
// them; without either, the line end is the first input's, found later.
ListingFrame FrameOf(const Options& options, const Destination& destination) {
  ListingFrame frame;
  frame.externC = options.externC;
  if (!options.guard.empty()) {
    frame.guard = options.guard;
  } else if (options.haveOutput) {
    frame.guard = GuardFromFileName(options.output);
  } else if (options.inputs.front() != "-") {
    frame.guard = GuardFromFileName(options.inputs.front());
  }
  // Reports keep their LF unless a line end is asked for.
  if (!options.eol.empty() || options.reports) frame.eol = options.eol.empty() ? "\n" : options.eol;
  if (options.eol.empty() && !destination.LineEnd().empty()) frame.eol = destination.LineEnd();
  return frame;
}

// Lists every input, in order, into the destination, and gathers their
// warnings. False with `failure` set when an input cannot be read.
bool ListInputs(const Options& options, Destination& destination, ListingFrame& frame, std::string& warnings,
                std::string& failure) {
  ConditionalListing conditional;
  Consumer consumer(options, frame, destination.sink(), options.conditions ? &conditional : nullptr);
  declex::ScanOptions scanOptions;
  scanOptions.everyBranch = options.conditions;
  scanOptions.variables = options.variables;
  scanOptions.comments = options.comments && !options.reports;
  // The names given: the last one for a name holds.
  declex::Definitions definitions;
  for (const NameGiven& given : options.names) {
    const bool kept = given.defined ? definitions.Define(given.name, given.value) : definitions.Undefine(given.name);
    if (!kept) throw std::bad_alloc();
  }
  const bool decides = !options.names.empty();
  if (decides) scanOptions.definitions = &definitions;
  SystemThreads system;
  declex::PartThreads threads(system, options.jobs != 0 ? options.jobs : sys::ProcessorCount());
  // Every branch is read in one go, and so is a text that given names decide.
  const bool oneGo = options.conditions || decides;
  // So are the variables: a part cannot know the words that the text before
  // it defines as static (SQLITE_PRIVATE), and a text that has any would be
  // read again after its parts. And the comments: a part begins after a line
  // end, and the comment above its first header lies in the part before.
  const bool inParts = threads.Threads() > 1 && !oneGo && !options.variables && !scanOptions.comments;
  if (inParts) scanOptions.parts.runner = &threads;
  const bool eolOfInput = options.eol.empty() && !options.reports && destination.LineEnd().empty();
  std::string cause;
  InputText input;
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& name = options.inputs[i];
    const bool fromStandardInput = name == "-";
    const bool last = i + 1 == options.inputs.size();
    const std::string shownName = fromStandardInput ? "standard input" : name;
    sys::File file = sys::StandardInput();
    if (!fromStandardInput) {
      if (const int error = sys::OpenForReading(name, file)) {
        failure = shownName + ": " + sys::ErrorText(error);
        return false;
      }
    }
    // Read in parts, a mapped text is brought in by the parts' threads; in
    // one go, by a follower, which only the first-branch reading takes.
    const bool read = oneGo ? input.Read(file, shownName, cause)
                                         : input.ReadForOneReading(file, shownName, cause);
    if (!fromStandardInput) sys::Close(file);
    if (!read) {
      failure = shownName + ": " + cause;
      return false;
    }
    // The last input's listing may go out while it is scanned, unless the
    // input is mapped: a file that shrinks then ends the run with nothing written.
    if (last && !input.mapped()) destination.Release();
    if (i == 0 && !options.reports) {
      if (eolOfInput) frame.eol = LineEndOf(input.text());
      destination.AppendOpening(frame);
    }
    consumer.BeginText(options.inputs.size() > 1 ? name + "\t" : std::string());
    // A mapped text read in parts has its pages brought in by the parts'
    // threads at once; one read in one go, by the follower as it goes.
    TextFollower* const follower = oneGo || inParts ? nullptr : input.Follow();
    scanOptions.progress = follower;
    scanOptions.parts.limit = input.limit();
    scanOptions.parts.release = input.release();
    // What this text adds is still held: a text whose NUL the scan passed
    // unseen is scanned again, up to it.
    const std::size_t held = destination.mark();
    declex::ScanEnd end = declex::Scan(input.text(), scanOptions, consumer);
    if (follower != nullptr && follower->Overtaken()) {
      destination.DropAfter(held);
      follower->Again();
      end = declex::Scan(input.text(), scanOptions, consumer);
    }
    // The scanner's memory ran out: as any other memory, one message, status 2.
    if (end.outOfMemory) throw std::bad_alloc();
    if (options.conditions) conditional.EndText(input.text(), end);
    if (last) destination.Release();
    for (const std::int32_t line : end.untaggedVariables) {
      warnings += "declex: " + shownName + ":" + std::to_string(line + 1) +
                  ": a variable of a structure, union or enumeration without a tag cannot be declared "
                  "elsewhere; not listed\n";
    }
    for (const declex::OpenAtEnd& open : end.open) {
      warnings += "declex: " + shownName + ":" + std::to_string(open.line + 1) + ": " + Describe(open.construct) + "\n";
    }
    for (const std::int32_t headerLine : end.tooManyAlternatives) {
      warnings += "declex: " + shownName + ":" + std::to_string(headerLine + 1) +
                  ": header with more than 16 alternatives or inside more than 64 groups; listed as its first "
                  "branches give it\n";
    }
  }
  if (!options.reports) {
    if (options.conditions) conditional.Write(destination.sink(), frame.eol);
    destination.AppendClosing(frame);
  }
  return true;
}

int Failed(const std::string& failure) {
  sys::WriteError("declex: " + failure + "\n");
  return kExitFailure;
}

int Run(const Options& options) {
  const std::unique_ptr<Destination> destination = ChooseDestination(options.output, options.update, options.check);
  std::string failure;
  if (!destination->Prepare(options.inputs, failure)) return Failed(failure);
  ListingFrame frame = FrameOf(options, *destination);
  std::string warnings;
  if (!ListInputs(options, *destination, frame, warnings, failure)) return Failed(failure);
  const Destination::Ending ending = destination->Finish(failure);
  if (ending == Destination::Ending::kFailed) return Failed(failure);
  sys::WriteError(warnings);
  return ending == Destination::Ending::kStale ? kExitStale : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The listing's line ends go out as they are.
  sys::UseBinaryStandardStreams();
  sys::Arguments arguments(argc, argv);
  Options options;
  const int status = ParseArguments(arguments.count(), arguments.values(), options);
  if (status >= 0) return status;
  OutputFile::RemoveTemporaryOnSignals();
  // A text too large for memory is an error like any other: one line, status
  // 2, and the new file (made only after the last input) never begun.
  try {
    return Run(options);
  } catch (const std::bad_alloc&) {
    sys::WriteError("declex: out of memory; nothing is written\n");
    return kExitFailure;
  }
}
