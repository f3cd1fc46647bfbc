// declex: the listing of a C file, as the add-in's dialog would show it, for
// scripts and builds.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "listing.h"
#include "output_file.h"
#include "prototype_scanner.h"

namespace {

constexpr int kExitFailure = 2;

const char kUsage[] =
    "Usage: declex [OPTION]... [FILE]\n"
    "Write the include file for the C source FILE: an include guard around one\n"
    "prototype for every function that FILE defines, with CR LF line ends.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  -o OUT       write to OUT instead of standard output; OUT is replaced only\n"
    "               once the whole output is written\n"
    "  --reports    write one line per function instead: the zero-based line of\n"
    "               its opening brace, a tab and its header\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 2 on any error.\n";

void Fail(const std::string& name, const std::string& cause) {
  std::fprintf(stderr, "declex: %s: %s\n", name.c_str(), cause.c_str());
}

// Reads the text up to its first NUL, which ends it as it ends a document.
bool ReadText(std::FILE* in, std::string& text, std::string& cause) {
  struct stat info;
  if (fstat(fileno(in), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      cause = std::strerror(EISDIR);
      return false;
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size < INT_MAX) {
      text.reserve(static_cast<std::size_t>(info.st_size) + 1);
    }
  }
  char chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
    if (const void* nul = std::memchr(chunk, '\0', got)) {
      text.append(chunk, static_cast<std::size_t>(static_cast<const char*>(nul) - chunk));
      return true;
    }
    if (text.size() + got >= static_cast<std::size_t>(INT_MAX)) {
      cause = "text too large (2 GiB or more)";
      return false;
    }
    text.append(chunk, got);
    if (got < sizeof chunk) {
      if (std::ferror(in)) {
        cause = std::strerror(errno);
        return false;
      }
      return true;
    }
  }
}

class StreamSink final : public ListingSink {
 public:
  explicit StreamSink(std::FILE* out) : out_(out) {}
  bool Append(const char* text, std::size_t length) override {
    if (std::fwrite(text, 1, length, out_) == length) return true;
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return false;
  }
  int error() const { return error_; }

 private:
  std::FILE* out_;
  int error_ = 0;
};

// The scanner's callback has no context pointer.
StreamSink* g_pReportSink = nullptr;

int WriteReport(int line, const char* text) {
  const std::string row = std::to_string(line) + "\t" + text + "\n";
  return g_pReportSink->Append(row.data(), row.size()) ? 1 : 0;
}

struct Options {
  std::string input;   // empty or "-": standard input
  std::string output;  // empty: standard output
  bool reports = false;
};

// Parses the arguments; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
  bool haveInput = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
      } else if (arg == "--help") {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
      } else if (arg == "--version") {
        std::fputs("declex " DECLEX_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
      } else if (arg == "--reports") {
        options.reports = true;
      } else if (arg == "-o") {
        if (i + 1 >= argc) {
          Fail(arg, "missing output file name");
          return kExitFailure;
        }
        options.output = argv[++i];
      } else if (arg.compare(0, 2, "-o") == 0) {
        options.output = arg.substr(2);
      } else {
        Fail(arg, "unknown option (see declex --help)");
        return kExitFailure;
      }
      continue;
    }
    if (haveInput) {
      Fail(arg, "unexpected argument: declex reads one FILE");
      return kExitFailure;
    }
    options.input = arg;
    haveInput = true;
  }
  if (options.output == "-") options.output.clear();
  return -1;
}

int Run(const Options& options) {
  const bool fromStdin = options.input.empty() || options.input == "-";
  const std::string inputName = fromStdin ? "standard input" : options.input;
  // Some systems refuse to open a folder and give no better reason than that.
  struct stat info;
  if (!fromStdin && stat(options.input.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    Fail(inputName, std::strerror(EISDIR));
    return kExitFailure;
  }
  std::FILE* in = fromStdin ? stdin : std::fopen(options.input.c_str(), "rb");
  if (in == nullptr) {
    Fail(inputName, std::strerror(errno));
    return kExitFailure;
  }
  std::string text;
  std::string cause;
  const bool read = ReadText(in, text, cause);
  if (!fromStdin) std::fclose(in);
  if (!read) {
    Fail(inputName, cause);
    return kExitFailure;
  }

  OutputFile file;
  std::FILE* out = stdout;
  const std::string outputName = options.output.empty() ? "standard output" : options.output;
  if (!options.output.empty()) {
    if (!file.Open(options.output)) {
      Fail(outputName, std::strerror(errno));
      return kExitFailure;
    }
    out = file.stream();
  }

  errno = 0;
  StreamSink sink(out);
  if (options.reports) {
    g_pReportSink = &sink;
    ScanPrototypes(text.c_str(), WriteReport);
    g_pReportSink = nullptr;
  } else {
    ComposeListing(text.c_str(), sink);
  }
  if (sink.error() != 0) {
    Fail(outputName, std::strerror(sink.error()));
    return kExitFailure;  // the temporary file goes with `file`
  }
  if (!options.output.empty()) {
    if (!file.Commit()) {
      Fail(outputName, std::strerror(errno));
      return kExitFailure;
    }
  } else if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Fail(outputName, std::strerror(errno != 0 ? errno : EIO));
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The listing's CR LF line ends go out as they are.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  Options options;
  const int status = ParseArguments(argc, argv, options);
  if (status >= 0) return status;
  return Run(options);
}
