// Scanner and composer throughput. The real-code input is sqlite3.c with CR LF
// line ends (as the IDE delivers it), named by DECLEX_SQLITE; bench/fetch-sqlite.sh
// fetches it into a cache outside the source tree. The generated input needs nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "composer.h"
#include "hostile_texts.h"
#include "part_threads.h"
#include "scan.h"
#include "scan_prototypes.h"
#include "std_threads.h"

namespace {

// The parts of a reading on threads of the standard library, one per processor.
declex::PartThreads& Threads() {
  // Both statics are built on the first call, the starter first, and destroyed in reverse order,
  // so the starter outlives the threads object built on it. Runs that read in one go never call
  // this.
  static StdThreads starter;
  static declex::PartThreads threads(starter, std::thread::hardware_concurrency());
  return threads;
}

// Puts a CR before each LF: "a\nb" grows from three bytes to four. The input must hold no CR yet,
// since "\r\n" would become "\r\r\n"; Sqlite() checks this before calling.
std::string WithCrLf(const std::string& text) {
  std::string crlf;
  // Enough when lines average sixteen bytes or more, the LF included; with shorter lines the
  // string grows as it is filled.
  crlf.reserve(text.size() + text.size() / 16);
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  return crlf;
}

// Reads the file once, on first use, and keeps it for later benchmarks. Callers pass the result as
// an argument, so loading ends before timing begins. An unset variable or a file that does not
// open gives an empty text, which the callers report as an error.
const std::string& Sqlite() {
  static const std::string text = [] {
    const char* path = std::getenv("DECLEX_SQLITE");
    if (path == nullptr) return std::string();
    // Binary mode keeps the CRs that a text stream on Windows would drop.
    std::ifstream in(path, std::ios::binary);
    // The parentheses around the first iterator make this a variable; without them the line would
    // declare a function.
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One CR anywhere counts as proof of CR LF line ends, and the text is then taken unchanged.
    return raw.find('\r') == std::string::npos ? WithCrLf(raw) : raw;
  }();
  return text;
}

// About 60 MB of C in the mix of real code: comments, directives, literals,
// GNU-style headers, nested bodies and initializer tables.
const std::string& Generated() {
  static const std::string text = [] {
    std::string out;
    // The loop stops at the first record that reaches 60 MiB, so the 4 MiB to spare hold the last
    // record and the string never moves.
    out.reserve(64u << 20);
    for (int i = 0; out.size() < (60u << 20); ++i) {
      // The number keeps the names of each record distinct: 7 gives names_7, lookup_7 and
      // LOOKUP_7.
      const std::string n = std::to_string(i);
      out += "/*\r\n** Returns the " + n + "th value of the table, or -1 when it has none.\r\n*/\r\n";
      out += "#ifdef HAVE_FAST_PATH_" + n + "\r\n# define LOOKUP_" + n + "(x) ((x) * 2)\r\n#endif\r\n";
      // The brace in "gamma {" opens nothing. A reader that counted it would find the initializer
      // still open at its end and take the function below as part of it.
      out += "static const char *names_" + n + "[] = { \"alpha\", \"beta\", \"gamma {\" };\r\n";
      out += "static int\r\nlookup_" + n + " (const struct table *t, int key, char c)\r\n{\r\n";
      out += "  int i; /* index */\r\n  if (t == NULL || key < 0) {\r\n    return -1;\r\n  }\r\n";
      // Likewise the '}' is only a character; counted as a brace, it would close the if block too
      // early.
      out += "  for (i = 0; i < t->count; i++) {\r\n    if (t->keys[i] == key && c != '}') {\r\n";
      out += "      printf(\"found %d at %d\\n\", key, i); // trace\r\n      return t->values[i];\r\n    }\r\n  }\r\n";
      out += "  return -1;\r\n}\r\n\r\n";
    }
    return out;
  }();
  return text;
}

int Ignore(int, const char*) { return 0; }

// Global because the callback receives no context of the caller's.
int g_reports = 0;
int Count(int, const char*) { return ++g_reports; }

// Counts the functions in an untimed pass, then times passes whose callback does nothing, so that
// counting stays out of the measurement.
void Scan(benchmark::State& state, const std::string& text) {
  if (text.empty()) {
    state.SkipWithError("DECLEX_SQLITE names no readable file (see bench/fetch-sqlite.sh)");
    return;
  }
  // The library may call a benchmark several times to settle on an iteration count; without the
  // reset the counts would add up.
  g_reports = 0;
  ScanPrototypes(text.c_str(), Count);
  state.counters["functions"] = g_reports;
  for (auto _ : state) benchmark::DoNotOptimize(ScanPrototypes(text.c_str(), Ignore));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void Compose(benchmark::State& state, const std::string& text, declex::PartRunner* parts = nullptr) {
  if (text.empty()) {
    state.SkipWithError("DECLEX_SQLITE names no readable file (see bench/fetch-sqlite.sh)");
    return;
  }
  // Each iteration starts with a new sink, so the time includes gathering the listing in fresh
  // memory and releasing it.
  for (auto _ : state) {
    MemorySink sink;
    benchmark::DoNotOptimize(ComposeListing(text.c_str(), sink, parts));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

class Counter final : public declex::ReportConsumer {
 public:
  void OnReport(const declex::Report& /*report*/) override { ++reports; }
  int reports = 0;
};

// One bulk path alone, whichever the processor would choose; with `parts`,
// a text in parts read at once, as the command and the dialog read it.
void ScanOn(benchmark::State& state, declex::BulkPath path, const std::string& text, bool everyBranch = false,
            declex::PartRunner* parts = nullptr, bool variables = false) {
  if (text.empty()) {
    state.SkipWithError("DECLEX_SQLITE names no readable file (see bench/fetch-sqlite.sh)");
    return;
  }
  // Asked before the first scan, because running instructions that the processor lacks would end
  // the whole program. Here only this benchmark is skipped.
  if (!declex::CanRun(path)) {
    state.SkipWithError("this processor cannot take the path");
    return;
  }
  declex::ScanOptions options;
  options.everyBranch = everyBranch;
  options.parts.runner = parts;
  options.parts.limit = text.size();
  options.variables = variables;
  Counter counter;
  // The qualified name selects the scanner's function, not this one.
  declex::ScanOn(path, text.c_str(), options, counter);
  // Read before the timed loop, which adds to the same counter: with 100 functions and 5
  // iterations it would end at 600.
  state.counters["functions"] = counter.reports;
  for (auto _ : state) benchmark::DoNotOptimize(declex::ScanOn(path, text.c_str(), options, counter));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Every branch of every group, as --conditions reads it.
void BM_ScanSqliteEveryBranch(benchmark::State& state) {
  ScanOn(state, declex::FastestPath(), Sqlite(), true);
}
BENCHMARK(BM_ScanSqliteEveryBranch)->Unit(benchmark::kMillisecond);
void BM_ScanSqliteEveryBranchSse2(benchmark::State& state) {
  ScanOn(state, declex::BulkPath::kSse2, Sqlite(), true);
}
BENCHMARK(BM_ScanSqliteEveryBranchSse2)->Unit(benchmark::kMillisecond);

void BM_ScanSqlite(benchmark::State& state) { Scan(state, Sqlite()); }
void BM_ScanSqliteAvx2(benchmark::State& state) { ScanOn(state, declex::BulkPath::kAvx2, Sqlite()); }
BENCHMARK(BM_ScanSqliteAvx2)->Unit(benchmark::kMillisecond);
void BM_ScanSqliteSse2(benchmark::State& state) { ScanOn(state, declex::BulkPath::kSse2, Sqlite()); }
BENCHMARK(BM_ScanSqliteSse2)->Unit(benchmark::kMillisecond);
void BM_ScanSqlitePortable(benchmark::State& state) { ScanOn(state, declex::BulkPath::kPortable, Sqlite()); }
BENCHMARK(BM_ScanSqlitePortable)->Unit(benchmark::kMillisecond);

// With the definitions of objects too (--variables), in one go and in parts.
void BM_ScanSqliteVariables(benchmark::State& state) {
  ScanOn(state, declex::FastestPath(), Sqlite(), false, nullptr, true);
}
BENCHMARK(BM_ScanSqliteVariables)->Unit(benchmark::kMillisecond);
void BM_ScanSqliteEveryBranchVariables(benchmark::State& state) {
  ScanOn(state, declex::FastestPath(), Sqlite(), true, nullptr, true);
}
BENCHMARK(BM_ScanSqliteEveryBranchVariables)->Unit(benchmark::kMillisecond);
void BM_ScanSqliteInPartsVariables(benchmark::State& state) {
  ScanOn(state, declex::FastestPath(), Sqlite(), false, &Threads(), true);
}
// By default the library goes by the main thread's processor time, which misses work done on other
// threads and would make the rate look too high.
BENCHMARK(BM_ScanSqliteInPartsVariables)->Unit(benchmark::kMillisecond)->UseRealTime();

// In parts, on every processor: the time is the wall clock's.
void BM_ScanSqliteInParts(benchmark::State& state) {
  ScanOn(state, declex::FastestPath(), Sqlite(), false, &Threads());
}
BENCHMARK(BM_ScanSqliteInParts)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ScanSqliteInPartsSse2(benchmark::State& state) {
  ScanOn(state, declex::BulkPath::kSse2, Sqlite(), false, &Threads());
}
BENCHMARK(BM_ScanSqliteInPartsSse2)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ScanGeneratedInParts(benchmark::State& state) {
  ScanOn(state, declex::FastestPath(), Generated(), false, &Threads());
}
BENCHMARK(BM_ScanGeneratedInParts)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ComposeSqliteInParts(benchmark::State& state) { Compose(state, Sqlite(), &Threads()); }
BENCHMARK(BM_ComposeSqliteInParts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hostile shapes (tests/hostile_texts.h) at 10^4, 10^5 and 10^6: shape,
// size, and 1 for every branch. Linear means ten times the time per step.
void BM_Hostile(benchmark::State& state) {
  // The first argument indexes the table directly, so the list registered below must stay within
  // the number of shapes.
  const hostile::Shape& shape = hostile::kShapes[state.range(0)];
  const auto n = static_cast<std::size_t>(state.range(1));
  const std::string text = shape.make(n);
  declex::ScanOptions options;
  options.everyBranch = state.range(2) != 0;
  Counter counter;
  for (auto _ : state) benchmark::DoNotOptimize(declex::Scan(text.c_str(), options, counter));
  state.SetLabel(std::string(shape.name) + (options.everyBranch ? ", every branch" : ""));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
// This makes 5 x 3 x 2 = 30 combinations. One iteration each bounds the run even if a shape turns
// out slower than linear, and three repetitions show how far single timings scatter.
BENCHMARK(BM_Hostile)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
void BM_ScanGenerated(benchmark::State& state) { Scan(state, Generated()); }
void BM_ScanGeneratedSse2(benchmark::State& state) { ScanOn(state, declex::BulkPath::kSse2, Generated()); }
BENCHMARK(BM_ScanGeneratedSse2)->Unit(benchmark::kMillisecond);
void BM_ComposeSqlite(benchmark::State& state) { Compose(state, Sqlite()); }

}  // namespace

// Benchmarks run in the order of registration by default, so these three come last, though their
// functions stand further up.
BENCHMARK(BM_ScanSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanGenerated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeSqlite)->Unit(benchmark::kMillisecond);
// Supplies main, which reads the library's flags. With --benchmark_filter, the inputs that no
// chosen benchmark uses are neither loaded nor generated.
BENCHMARK_MAIN();
