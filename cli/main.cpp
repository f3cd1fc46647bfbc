// declex: the include file for C source files, for scripts and builds. With
// no option it writes the listing that the add-in's dialog shows.
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "conditions.h"
#include "header_region.h"
#include "input_text.h"
#include "listing.h"
#include "options.h"
#include "output_file.h"
#include "part_threads.h"
#include "scan.h"
#include "system.h"
#include "unified_diff.h"

namespace {

constexpr int kExitStale = 1;  // --check: OUT or HEADER is not what would be written

void Fail(const std::string& name, const std::string& cause) {
  sys::WriteError("declex: " + name + ": " + cause + "\n");
}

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
    if (options_.noStatic && DeclaresStatic(report.text)) return;
    if (options_.reports) {
      line_ = prefix_;
      line_ += std::to_string(report.line);
      line_ += '\t';
      line_ += report.text;
      line_ += frame_.eol;
      sink_.Append(line_.data(), line_.size());
    } else if (conditional_ != nullptr) {
      line_.assign(report.text.data(), report.text.size());
      line_ += ';';
      conditional_->Add(report, line_);
    } else {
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

// Reads every byte of `name`, which must be a regular file, for --update and
// --check: NULs too, since --update writes the header back whole. True with
// `exists` false when there is no such file.
bool ReadExisting(const std::string& name, std::string& bytes, bool& exists, std::string& cause) {
  exists = false;
  sys::FileInfo info;
  if (const int error = sys::DescribeName(name, info)) {
    cause = sys::ErrorText(error);
    return false;
  }
  if (info.kind == sys::FileKind::kMissing) return true;
  // Neither a FIFO nor a device holds what a compare could rely on.
  if (info.kind != sys::FileKind::kRegular) {
    cause = info.kind == sys::FileKind::kFolder ? sys::ErrorText(EISDIR) : "not a regular file";
    return false;
  }
  sys::File file = sys::kNoFile;
  if (const int error = sys::OpenForReading(name, file)) {
    cause = sys::ErrorText(error);
    return false;
  }
  bytes.reserve(static_cast<std::size_t>(info.size));
  char block[65536];
  std::size_t got = 0;
  int error = 0;
  do {
    error = sys::ReadFull(file, block, sizeof block, got);
    if (error == 0) bytes.append(block, got);
  } while (error == 0 && got == sizeof block);
  sys::Close(file);
  if (error != 0) {
    cause = sys::ErrorText(error);
    return false;
  }
  exists = true;
  return true;
}

// --check: 0 when `name` holds exactly `after`, else 1 with the diff from
// what it holds (`before`) on standard output.
int Check(const std::string& name, bool exists, std::string_view before, std::string_view after) {
  if (exists && before == after) return 0;
  std::string diff = UnifiedDiff(before, after, name, name + " (declex)");
  if (diff.empty()) diff = "--- " + name + "\n+++ " + name + " (declex)\n";  // a missing OUT, an empty output
  if (const int error = sys::WriteAll(sys::StandardOutput(), diff.data(), diff.size())) {
    Fail("standard output", sys::ErrorText(error));
    return kExitFailure;
  }
  return kExitStale;
}

// The command's threads, for a long text's reading in parts.
class SystemThreads final : public declex::ThreadStarter {
 public:
  void* Start(void (*run)(void*), void* argument) override { return sys::StartThread(run, argument); }
  void Join(void* thread) override { sys::JoinThread(thread); }
};

int Run(const Options& options) {
  std::string cause;
  // --update and --check: what the file holds now, read before any input.
  const bool update = !options.update.empty();
  const std::string& target = update ? options.update : options.output;
  std::string existing;
  bool exists = false;
  if ((update || options.check) && !ReadExisting(target, existing, exists, cause)) {
    Fail(target, cause);
    return kExitFailure;
  }
  const std::string_view before(existing);
  HeaderRegion region;
  int line = 0;
  if (update && !exists) {
    Fail(target, sys::ErrorText(ENOENT));
    return kExitFailure;
  }
  // --check reads OUT or HEADER and writes nothing, but it is refused as an
  // input all the same, as a write to it would be.
  if (options.check) {
    sys::FileInfo info;
    if (sys::DescribeName(target, info) == 0 && !OutputFile::RefuseInputs(info, options.inputs, cause)) {
      Fail(target, cause);
      return kExitFailure;
    }
  }
  if (update && !FindHeaderRegion(before, region, line, cause)) {
    Fail(line > 0 ? target + ":" + std::to_string(line) : target, cause);
    return kExitFailure;
  }

  OutputFile out;
  if ((options.haveOutput || update) && !options.check &&
      !(out.Open(target, cause) && out.RefuseInputs(options.inputs, cause))) {
    Fail(target, cause);
    return kExitFailure;
  }
  // The listing of --check, and the region of --update, are gathered whole.
  MemorySink gathered;
  ListingSink& sink = update || options.check ? static_cast<ListingSink&>(gathered) : out;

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
  if (update && options.eol.empty()) frame.eol = std::string(region.eol);

  ConditionalListing conditional;
  Consumer consumer(options, frame, sink, options.conditions ? &conditional : nullptr);
  declex::ScanOptions scanOptions;
  scanOptions.everyBranch = options.conditions;
  SystemThreads system;
  declex::PartThreads threads(system, options.jobs != 0 ? options.jobs : sys::ProcessorCount());
  const bool inParts = threads.Threads() > 1;
  if (inParts) scanOptions.parts.runner = &threads;
  std::string warnings;
  InputText input;
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& name = options.inputs[i];
    const bool fromStandardInput = name == "-";
    const std::string shownName = fromStandardInput ? "standard input" : name;
    sys::File file = sys::StandardInput();
    if (!fromStandardInput) {
      if (const int error = sys::OpenForReading(name, file)) {
        Fail(shownName, sys::ErrorText(error));
        return kExitFailure;
      }
    }
    // Read in parts, a mapped text is brought in by the parts' threads.
    const bool read = options.conditions && !inParts ? input.Read(file, shownName, cause)
                                                     : input.ReadForOneReading(file, shownName, cause);
    if (!fromStandardInput) sys::Close(file);
    if (!read) {
      Fail(shownName, cause);
      return kExitFailure;
    }
    // The last input's listing may go out while it is scanned, unless the
    // input is mapped: a file that shrinks then ends the run with nothing written.
    if (i + 1 == options.inputs.size() && !input.mapped()) out.Release();
    if (i == 0 && !options.reports) {
      if (options.eol.empty() && !update) frame.eol = LineEndOf(input.text());
      if (update) {
        AppendRegionOpening(sink, frame);
      } else {
        AppendListingOpening(sink, frame);
      }
    }
    consumer.BeginText(options.inputs.size() > 1 ? name + "\t" : std::string());
    // A mapped text read in parts has its pages brought in by the parts'
    // threads at once; one read in one go, by the follower as it goes.
    TextFollower* const follower = options.conditions || inParts ? nullptr : input.Follow();
    scanOptions.progress = follower;
    scanOptions.parts.limit = input.limit();
    scanOptions.parts.release = input.release();
    // What this text adds is still held: a text whose NUL the scan passed
    // unseen is scanned again, up to it.
    const std::size_t held = update || options.check ? gathered.size() : out.held();
    declex::ScanEnd end = declex::Scan(input.text(), scanOptions, consumer);
    if (follower != nullptr && follower->Overtaken()) {
      if (update || options.check) {
        gathered.Truncate(held);
      } else {
        out.Truncate(held);
      }
      follower->Again();
      end = declex::Scan(input.text(), scanOptions, consumer);
    }
    if (options.conditions) conditional.EndText(input.text(), end);
    if (i + 1 == options.inputs.size()) out.Release();
    for (const declex::OpenAtEnd& open : end.open) {
      warnings += "declex: " + shownName + ":" + std::to_string(open.line + 1) + ": " + Describe(open.construct) + "\n";
    }
    for (const std::int32_t braceLine : end.tooManyAlternatives) {
      warnings += "declex: " + shownName + ":" + std::to_string(braceLine + 1) +
                  ": header with more than 16 alternatives; listed as its first branches give it\n";
    }
  }
  if (!options.reports) {
    if (options.conditions) conditional.Write(sink, frame.eol);
    if (update) {
      AppendRegionClosing(sink, frame);
    } else {
      AppendListingClosing(sink, frame);
    }
  }
  if (gathered.failed()) {
    Fail(target, sys::ErrorText(ENOMEM));
    return kExitFailure;
  }
  // The header's bytes outside the region stay as they are.
  const std::string_view head = before.substr(0, region.begin);
  const std::string_view tail = before.substr(region.end);
  if (options.check) {
    std::string updated;
    if (update) {
      updated.reserve(head.size() + gathered.size() + tail.size());
      updated.append(head).append(gathered.data(), gathered.size()).append(tail);
    }
    const int status = Check(target, exists, before,
                             update ? std::string_view(updated) : std::string_view(gathered.data(), gathered.size()));
    sys::WriteError(warnings);
    return status;
  }
  if (update) {
    out.Append(head.data(), head.size());
    out.Append(gathered.data(), gathered.size());
    out.Append(tail.data(), tail.size());
  }
  if (!out.Commit(cause)) {
    Fail(options.haveOutput || update ? target : "standard output", cause);
    return kExitFailure;
  }
  sys::WriteError(warnings);
  return 0;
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
