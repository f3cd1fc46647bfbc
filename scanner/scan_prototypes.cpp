// The dialog's entry point: the first-branch reading, its reports handed to
// a callback, on the fastest path the processor has. The add-in's tests
// build the DLL once more on each path alone, by defining DECLEX_DLL_PATH
// (Portable, Sse2 or Avx2).
#include "scan_prototypes.h"

#include "bulk_path.h"

namespace {

class CallbackSink final : public declex::FoundSink {
 public:
  explicit CallbackSink(PrototypeCallback callback) : callback_(callback) {}
  void OnFound(std::int32_t line, const char* text, std::size_t /*length*/) override { callback_(line, text); }

 private:
  PrototypeCallback callback_;
};

// Calls read(oneGo, inParts) with the build's two readings of the first
// live branches, on one path alone for the add-in's tests, else on the
// fastest: only those paths are linked.
template <typename Read>
void OnPathOfBuild(Read read) {
  namespace paths = declex::paths;
#if defined(DECLEX_DLL_PATH)
#define DECLEX_PATH_ENTRIES(path) paths::FirstBranchOn##path, paths::FirstBranchInPartsOn##path
#define DECLEX_PATH_ENTRIES_OF(path) DECLEX_PATH_ENTRIES(path)
  read(DECLEX_PATH_ENTRIES_OF(DECLEX_DLL_PATH));
#elif DECLEX_X86
  switch (declex::FastestPath()) {
    case declex::BulkPath::kAvx2:
      read(paths::FirstBranchOnAvx2, paths::FirstBranchInPartsOnAvx2);
      break;
    case declex::BulkPath::kSse2:
      read(paths::FirstBranchOnSse2, paths::FirstBranchInPartsOnSse2);
      break;
    default:
      read(paths::FirstBranchOnPortable, paths::FirstBranchInPartsOnPortable);
      break;
  }
#else
  read(paths::FirstBranchOnPortable, paths::FirstBranchInPartsOnPortable);
#endif
}

}  // namespace

int ScanPrototypes(const char* text, PrototypeCallback callback) {
  CallbackSink sink(callback);
  OnPathOfBuild([&](auto oneGo, auto /*inParts*/) { oneGo(text, sink, nullptr); });
  return 0;
}

int ScanPrototypesInParts(const char* text, PrototypeCallback callback, declex::PartRunner& parts) {
  CallbackSink sink(callback);
  declex::PartsReading reading;
  reading.runner = &parts;
  OnPathOfBuild([&](auto /*oneGo*/, auto inParts) { inParts(text, sink, reading); });
  return 0;
}
