// The scanner's interface for the command and the tests: the scan's result
// as scan.h gives it, and the conditions of an everyBranch scan. The dialog's
// entry point is apart, in scan_prototypes.cpp, so that the add-in links none
// of this.
#include "scan.h"

#include <string>
#include <vector>

#include "condition_stack.h"
#include "paths.h"

namespace {

using Path = declex::paths::OpenList (*)(const char*, const declex::ScanOptions&, declex::ReportConsumer&,
                                         declex::paths::Conditions*);

declex::ScanEnd ScanOn(Path path, const char* text, const declex::ScanOptions& options,
                       declex::ReportConsumer& consumer) {
  declex::paths::ConditionStack conditions;
  const declex::paths::OpenList open = path(text, options, consumer, &conditions);
  declex::ScanEnd end;
  end.open.assign(open.items, open.items + open.count);
  end.includeGuard = open.includeGuard;
  return end;
}

}  // namespace

declex::ScanEnd declex::Scan(const char* text, const ScanOptions& options, ReportConsumer& consumer) {
  return ScanOn(paths::RunOnChosenPath, text, options, consumer);
}

// Each where this library holds its path.
#if defined(DECLEX_PATH_SSE2)
declex::ScanEnd declex::ScanSse2(const char* text, const ScanOptions& options, ReportConsumer& consumer) {
  return ScanOn(paths::RunSse2, text, options, consumer);
}
#endif

#if defined(DECLEX_PATH_PORTABLE)
declex::ScanEnd declex::ScanPortable(const char* text, const ScanOptions& options, ReportConsumer& consumer) {
  return ScanOn(paths::RunPortable, text, options, consumer);
}
#endif
