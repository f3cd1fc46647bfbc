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
#include "output_file.h"
#include "part_threads.h"
#include "scan.h"
#include "system.h"

namespace {

constexpr int kExitFailure = 2;
constexpr int kExitStale = 1;  // --check: OUT or HEADER is not what would be written

const char kUsage[] =
    "Usage: declex [OPTION]... [FILE]...\n"
    "  or:  declex --update=HEADER [OPTION]... [FILE]...\n"
    "Write the include file for the C source FILEs: an include guard around one\n"
    "prototype for every function that they define, in the order given.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  -o, --output=OUT  write to OUT instead of standard output; OUT is replaced\n"
    "                    only once the whole output is written, and not at all\n"
    "                    when it already holds it; a symbolic link is followed;\n"
    "                    a device or a FIFO is written in place\n"
    "      --guard=NAME  name the include guard NAME (a macro name); by default\n"
    "                    it comes from OUT's file name, else from the first FILE's\n"
    "                    (src/my-util.c gives MY_UTIL_H_), else it is FOO_H_\n"
    "      --eol=crlf|lf line ends of the output; by default those of the first\n"
    "                    input: LF when its first line ends with a bare LF, else\n"
    "                    CR LF\n"
    "      --no-static   leave out the functions declared static\n"
    "      --extern-c    put the prototypes inside extern \"C\" for C++ callers\n"
    "      --conditions  read every branch of the preprocessor conditionals and\n"
    "                    put each prototype under the conditions of its definition\n"
    "      --reports     write one line per function instead: the zero-based line\n"
    "                    of its opening brace, a tab and its header (with several\n"
    "                    FILEs, each line starts with the FILE's name and a tab)\n"
    "      --update=HEADER  keep the prototypes of a hand-written HEADER current:\n"
    "                    replace the lines between its declex:begin and declex:end\n"
    "                    comment lines with the prototype lines, which end as the\n"
    "                    declex:begin line does, and keep every other byte\n"
    "      --check       write nothing; exit 1 with a unified diff on standard\n"
    "                    output when OUT or HEADER does not hold what would be\n"
    "                    written\n"
    "      --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "A warning on standard error names the file and the line (counted from 1) of a\n"
    "comment, literal or function body that the text does not close, and of braces\n"
    "that do not balance: the functions after it may be missing. The output is\n"
    "written all the same.\n"
    "\n"
    "Exit status: 0 on success (warnings included), 2 on any error; then nothing is\n"
    "written. With --check, 1 when OUT or HEADER is not up to date.\n";

void Fail(const std::string& name, const std::string& cause) {
  sys::WriteError("declex: " + name + ": " + cause + "\n");
}

struct Options {
  std::vector<std::string> inputs;  // "-": standard input
  std::string output;               // empty: standard output
  bool haveOutput = false;
  std::string guard;
  std::string eol;  // empty: that of the first input
  bool reports = false;
  bool noStatic = false;
  bool externC = false;
  bool conditions = false;
  std::string update;  // --update: the hand-written header whose region is kept
  bool check = false;
};

// Parses the arguments; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  bool haveStandardInput = false;
  bool outputGiven = false;  // -o -, too
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (arg == "-") {
        if (haveStandardInput) {
          Fail(arg, "standard input can be read only once");
          return kExitFailure;
        }
        haveStandardInput = true;
      }
      options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=VALUE" and "--name VALUE" alike; "-o OUT" and "-oOUT".
    std::string name = arg;
    std::string value;
    bool haveValue = false;
    if (arg.compare(0, 2, "--") == 0) {
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        haveValue = true;
      }
    } else if (arg.compare(0, 2, "-o") == 0 && arg.size() > 2) {
      name = "-o";
      value = arg.substr(2);
      haveValue = true;
    }
    const bool takesValue =
        name == "-o" || name == "--output" || name == "--guard" || name == "--eol" || name == "--update";
    if (takesValue && !haveValue) {
      if (i + 1 >= argc) {
        Fail(name, "missing value (see declex --help)");
        return kExitFailure;
      }
      value = argv[++i];
    } else if (!takesValue && haveValue) {
      Fail(name, "takes no value (see declex --help)");
      return kExitFailure;
    }
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    } else if (name == "--version") {
      std::fputs("declex " DECLEX_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    } else if (name == "-o" || name == "--output") {
      if (value.empty()) {
        Fail(name, "the output file name is empty");
        return kExitFailure;
      }
      options.output = value == "-" ? std::string() : value;
      options.haveOutput = value != "-";
      outputGiven = true;
    } else if (name == "--guard") {
      if (!IsIdentifier(value)) {
        Fail(name, "'" + value + "' is not a C identifier");
        return kExitFailure;
      }
      if (!IsMacroName(value)) {
        Fail(name, "'" + value + "' cannot name a macro");
        return kExitFailure;
      }
      options.guard = value;
    } else if (name == "--eol") {
      if (value != "crlf" && value != "lf") {
        Fail(name, "'" + value + "' is neither crlf nor lf");
        return kExitFailure;
      }
      options.eol = value == "crlf" ? "\r\n" : "\n";
    } else if (name == "--reports") {
      options.reports = true;
    } else if (name == "--no-static") {
      options.noStatic = true;
    } else if (name == "--extern-c") {
      options.externC = true;
    } else if (name == "--conditions") {
      options.conditions = true;
    } else if (name == "--update") {
      if (value.empty() || value == "-") {
        Fail(name, value.empty() ? "the header file name is empty" : "the header must be a file, not standard input");
        return kExitFailure;
      }
      options.update = value;
    } else if (name == "--check") {
      options.check = true;
    } else {
      Fail(arg, "unknown option (see declex --help)");
      return kExitFailure;
    }
  }
  if (options.inputs.empty()) options.inputs.push_back("-");
  if (!options.update.empty()) {
    // The header is the output, keeps its own guard, and holds prototypes.
    const char* clash = outputGiven ? "-o" : !options.guard.empty() ? "--guard" : options.reports ? "--reports" : nullptr;
    if (clash != nullptr) {
      Fail("--update", std::string("cannot go with ") + clash);
      return kExitFailure;
    }
  }
  if (options.check && !options.haveOutput && options.update.empty()) {
    Fail("--check", "needs -o OUT or --update=HEADER to compare with");
    return kExitFailure;
  }
  return -1;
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
  SystemThreads system;
  declex::PartThreads threads(system, sys::ProcessorCount());
  const bool inParts = threads.Threads() > 1;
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
    // Read in parts, a mapped text is brought in by the parts' threads.
    const bool read = options.conditions && !inParts ? input.Read(file, shownName, cause)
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
    TextFollower* const follower = options.conditions || inParts ? nullptr : input.Follow();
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
    for (const declex::OpenAtEnd& open : end.open) {
      warnings += "declex: " + shownName + ":" + std::to_string(open.line + 1) + ": " + Describe(open.construct) + "\n";
    }
    for (const std::int32_t braceLine : end.tooManyAlternatives) {
      warnings += "declex: " + shownName + ":" + std::to_string(braceLine + 1) +
                  ": header with more than 16 alternatives; listed as its first branches give it\n";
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
