// The scan on each bulk path, under the entry points of scan.h. Internal to
// the scanner. What the end leaves open comes back in a fixed record, so
// that the dialog's scan allocates nothing beyond its buffer and pulls in no
// library code that can throw (the add-in is built without exceptions).
#ifndef DECLEX_PATHS_H_
#define DECLEX_PATHS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "scan.h"

#if defined(DECLEX_PATH_SSE2) && defined(DECLEX_PATH_PORTABLE) && !defined(__SSE2__)
#include <cpuid.h>
#endif

namespace declex::paths {

// At most one of each: a stray closing brace, an unmatched opening one, a
// body, a comment or literal.
struct OpenList {
  OpenAtEnd items[4];
  int count = 0;
  std::uint32_t includeGuard = 0;
};

// The open groups that every report of an everyBranch scan carries, kept by
// the caller (its strings and vectors would allocate through operator new).
class Conditions {
 public:
  virtual void Open(std::uint32_t id, std::string_view directive) = 0;
  virtual void Branch(std::string_view directive) = 0;  // of the innermost group
  virtual void Close() = 0;                             // the innermost group
  virtual const std::vector<ConditionGroup>& Current() = 0;

 protected:
  ~Conditions() = default;
};

// Each is one build of the state machine (DECLEX_BULK_SSE2, the default, and
// DECLEX_CHAR_BY_CHAR). `conditions` is needed for options.everyBranch,
// which is ignored without it.
OpenList RunSse2(const char* text, const ScanOptions& options, ReportConsumer& consumer, Conditions* conditions);
OpenList RunPortable(const char* text, const ScanOptions& options, ReportConsumer& consumer, Conditions* conditions);
OpenList RunCharByChar(const char* text, const ScanOptions& options, ReportConsumer& consumer,
                       Conditions* conditions);

// The path that a library built with DECLEX_PATH_SSE2 and DECLEX_PATH_PORTABLE
// (either or both) takes, chosen once per scan.
inline OpenList RunOnChosenPath(const char* text, const ScanOptions& options, ReportConsumer& consumer,
                                Conditions* conditions) {
#if defined(DECLEX_PATH_SSE2) && (defined(__SSE2__) || !defined(DECLEX_PATH_PORTABLE))
  return RunSse2(text, options, consumer, conditions);
#elif defined(DECLEX_PATH_SSE2)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool sse2 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
  return sse2 ? RunSse2(text, options, consumer, conditions) : RunPortable(text, options, consumer, conditions);
#else
  return RunPortable(text, options, consumer, conditions);
#endif
}

}  // namespace declex::paths

#endif  // DECLEX_PATHS_H_
