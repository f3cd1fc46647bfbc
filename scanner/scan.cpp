// The scanner's interface for the command and the tests: the scan's result
// as scan.h gives it. The dialog's entry point is apart, in
// scan_prototypes.cpp, so that the add-in links none of this.
#include "scan.h"

#include "paths.h"

namespace {

declex::ScanEnd ToScanEnd(const declex::paths::OpenList& open) {
  declex::ScanEnd end;
  end.open.assign(open.items, open.items + open.count);
  return end;
}

}  // namespace

declex::ScanEnd declex::Scan(const char* text, const ScanOptions& options, ReportConsumer& consumer) {
  return ToScanEnd(paths::RunOnChosenPath(text, options, consumer));
}

// Each where this library holds its path.
#if defined(DECLEX_PATH_SSE2)
declex::ScanEnd declex::ScanSse2(const char* text, const ScanOptions& options, ReportConsumer& consumer) {
  return ToScanEnd(paths::RunSse2(text, options, consumer));
}
#endif

#if defined(DECLEX_PATH_PORTABLE)
declex::ScanEnd declex::ScanPortable(const char* text, const ScanOptions& options, ReportConsumer& consumer) {
  return ToScanEnd(paths::RunPortable(text, options, consumer));
}
#endif
