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

}  // namespace

int ScanPrototypes(const char* text, PrototypeCallback callback) {
  CallbackSink sink(callback);
#if defined(DECLEX_DLL_PATH)
#define DECLEX_PATH_ENTRY(path) declex::paths::FirstBranchOn##path
#define DECLEX_PATH_ENTRY_OF(path) DECLEX_PATH_ENTRY(path)
  DECLEX_PATH_ENTRY_OF(DECLEX_DLL_PATH)(text, sink);
#elif DECLEX_X86
  switch (declex::FastestPath()) {
    case declex::BulkPath::kAvx2:
      declex::paths::FirstBranchOnAvx2(text, sink);
      break;
    case declex::BulkPath::kSse2:
      declex::paths::FirstBranchOnSse2(text, sink);
      break;
    default:
      declex::paths::FirstBranchOnPortable(text, sink);
      break;
  }
#else
  declex::paths::FirstBranchOnPortable(text, sink);
#endif
  return 0;
}
