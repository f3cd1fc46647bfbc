// declex: the include file for C source files, for scripts and builds. With
// no option it writes the listing that the add-in's dialog shows.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "conditions.h"
#include "input_text.h"
#include "listing.h"
#include "output_file.h"
#include "scan.h"

namespace {

constexpr int kExitFailure = 2;

const char kUsage[] =
    "Usage: declex [OPTION]... [FILE]...\n"
    "Write the include file for the C source FILEs: an include guard around one\n"
    "prototype for every function that they define, in the order given.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  -o, --output=OUT  write to OUT instead of standard output; OUT is replaced\n"
    "                    only once the whole output is written, and not at all\n"
    "                    when it already holds it; a symbolic link is followed;\n"
    "                    a device or a FIFO is written in place\n"
    "      --guard=NAME  name the include guard NAME (a C identifier); by default\n"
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
    "      --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "A warning on standard error names the file and the line (counted from 1) of a\n"
    "comment, literal or function body that the text does not close, and of braces\n"
    "that do not balance: the functions after it may be missing. The output is\n"
    "written all the same.\n"
    "\n"
    "Exit status: 0 on success (warnings included), 2 on any error; then nothing is\n"
    "written.\n";

void Fail(const std::string& name, const std::string& cause) {
  std::fprintf(stderr, "declex: %s: %s\n", name.c_str(), cause.c_str());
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
};

// Parses the arguments; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  bool haveStandardInput = false;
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
    const bool takesValue = name == "-o" || name == "--output" || name == "--guard" || name == "--eol";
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
    } else if (name == "--guard") {
      if (!IsIdentifier(value)) {
        Fail(name, "'" + value + "' is not a C identifier");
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
    } else {
      Fail(arg, "unknown option (see declex --help)");
      return kExitFailure;
    }
  }
  if (options.inputs.empty()) options.inputs.push_back("-");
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

int OpenInput(const std::string& name) {
#ifdef _WIN32
  // Windows opens no folder, and would give no better reason than that.
  struct _stat64 info;
  if (_stat64(name.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR) {
    errno = EISDIR;
    return -1;
  }
  return _open(name.c_str(), _O_RDONLY | _O_BINARY);
#else
  return open(name.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

void CloseInput(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  close(fd);
#endif
}

int Run(const Options& options) {
  OutputFile out;
  std::string cause;
  if (options.haveOutput && !out.Open(options.output, cause)) {
    Fail(options.output, cause);
    return kExitFailure;
  }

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

  ConditionalListing conditional;
  Consumer consumer(options, frame, out, options.conditions ? &conditional : nullptr);
  declex::ScanOptions scanOptions;
  scanOptions.everyBranch = options.conditions;
  std::string warnings;
  InputText input;
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& name = options.inputs[i];
    const bool fromStandardInput = name == "-";
    const std::string shownName = fromStandardInput ? "standard input" : name;
    const int fd = fromStandardInput ? 0 : OpenInput(name);
    if (fd < 0) {
      Fail(shownName, std::strerror(errno));
      return kExitFailure;
    }
    const bool read = input.Read(fd, cause);
    if (read) out.AddInput(fd, input.text(), input.size());
    if (!fromStandardInput) CloseInput(fd);
    if (!read) {
      Fail(shownName, cause);
      return kExitFailure;
    }
    if (i + 1 == options.inputs.size() && !out.Release(cause)) {
      Fail(options.output, cause);
      return kExitFailure;
    }
    if (i == 0 && !options.reports) {
      if (options.eol.empty()) frame.eol = LineEndOf(input.text());
      AppendListingOpening(out, frame);
    }
    consumer.BeginText(options.inputs.size() > 1 ? name + "\t" : std::string());
    const declex::ScanEnd end = declex::Scan(input.text(), scanOptions, consumer);
    if (options.conditions) conditional.EndText(input.text(), end);
    for (const declex::OpenAtEnd& open : end.open) {
      warnings += "declex: " + shownName + ":" + std::to_string(open.line + 1) + ": " + Describe(open.construct) + "\n";
    }
  }
  if (!options.reports) {
    if (options.conditions) conditional.Write(out, frame.eol);
    AppendListingClosing(out, frame);
  }
  if (!out.Commit(cause)) {
    Fail(options.haveOutput ? options.output : "standard output", cause);
    return kExitFailure;
  }
  std::fputs(warnings.c_str(), stderr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The listing's line ends go out as they are.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  Options options;
  const int status = ParseArguments(argc, argv, options);
  if (status >= 0) return status;
  OutputFile::RemoveTemporaryOnSignals();
  return Run(options);
}
