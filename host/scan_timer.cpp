// scan_timer: times, in this 32-bit build, what the dialog's initialisation
// runs between the document copy and the text-box fill, without the dialog:
// the first-branch scan on each path the processor can take, ScanPrototypes
// (the dialog's entry point, on the path it picks), and the composition of
// the listing into memory. The file is read as vchost hands it over, with
// CR LF line ends. Medians of N runs, in milliseconds.
//   scan_timer [--runs N] FILE.c
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bulk_path.h"
#include "composer.h"
#include "clock.h"
#include "ide.h"
#include "scan_prototypes.h"

namespace {

using vchost::Now;

class CountingSink final : public declex::FoundSink {
 public:
  void OnFound(std::int32_t /*line*/, const char* /*text*/, std::size_t length) override { bytes += length; }
  std::size_t bytes = 0;
};

int Ignore(int /*line*/, const char* /*text*/) { return 1; }

template <typename Run>
double MedianOf(int runs, Run run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = Now();
    run();
    times.push_back(Now() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argv[i][0] != '-' && file.empty()) {
      file = argv[i];
    } else {
      file.clear();
      break;
    }
  }
  std::string source;
  if (file.empty() || !vchost::ReadFileBytes(file, source)) {
    std::fputs("Usage: scan_timer [--runs N] FILE.c\n", stderr);
    return 2;
  }
  const std::string text = vchost::ToCrLf(source);

  std::printf("document: %zu bytes, %d runs (medians, ms); ScanPrototypes takes %s\n", text.size(), runs,
              declex::NameOf(declex::FastestPath()));
  for (const declex::BulkPath path : {declex::BulkPath::kPortable, declex::BulkPath::kSse2, declex::BulkPath::kAvx2}) {
    if (!declex::CanRun(path)) continue;
    const double ms = MedianOf(runs, [&] {
      CountingSink sink;
      declex::ReadFirstBranch(path, text.c_str(), sink);
    });
    std::printf("  first-branch scan, %-8s %10.2f\n", declex::NameOf(path), ms);
  }
  std::printf("  ScanPrototypes, no listing  %10.2f\n", MedianOf(runs, [&] { ScanPrototypes(text.c_str(), Ignore); }));
  std::size_t listingBytes = 0;
  const double composed = MedianOf(runs, [&] {
    MemorySink listing;
    listing.Reserve(text.size() / 16 + 4096);  // a sixteenth, as the dialog reserves
    ComposeListing(text.c_str(), listing);
    listingBytes = listing.size();
  });
  std::printf("  scan and composition        %10.2f  (listing: %zu bytes)\n", composed, listingBytes);
  return 0;
}
