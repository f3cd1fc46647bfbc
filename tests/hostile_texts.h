// Hostile shapes of valid C, made at any size n, for the tests that assert
// their results (hostile_test.cpp) and the benchmark that times them
// (bench/scan_bench.cpp). Each costs the scan time linear in n.
#ifndef DECLEX_HOSTILE_TEXTS_H_
#define DECLEX_HOSTILE_TEXTS_H_

#include <cstddef>
#include <string>

namespace hostile {

struct Shape {
  const char* name;
  std::string (*make)(std::size_t n);
  std::size_t (*firstBranchReports)(std::size_t n);
  std::size_t (*everyBranchReports)(std::size_t n);
  std::size_t (*listingLines)(std::size_t n);  // of the conditional listing
  std::string (*lastReport)(std::size_t n);    // null: not checked
};

// "#if A0" and n - 1 "#elif" branches, a function in each.
inline std::string ElifChain(std::size_t n) {
  std::string text = "#if A0\nint f0(void) {}\n";
  for (std::size_t i = 1; i < n; ++i) text += "#elif A" + std::to_string(i) + "\nint f" + std::to_string(i) + "(void) {}\n";
  return text + "#endif\n";
}

// n groups, each nested in the one before, a function at each level.
inline std::string NestedGroups(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "#ifdef A" + std::to_string(i) + "\nint f" + std::to_string(i) + "(void) {}\n";
  for (std::size_t i = 0; i < n; ++i) text += "#endif\n";
  return text;
}

// n groups, each nested in the later branch of the one before.
inline std::string NestedLaterBranches(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += "#ifdef A" + std::to_string(i) + "\nint a" + std::to_string(i) + "(void) {}\n#else\n";
  }
  text += "int z(void) {}\n";
  for (std::size_t i = 0; i < n; ++i) text += "#endif\n";
  return text;
}

// The same, never closed: each later branch runs to the end of the text.
inline std::string NeverClosed(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += "#ifdef A" + std::to_string(i) + "\nint a" + std::to_string(i) + "(void) {}\n#else\n";
  }
  return text + "int z(void) {}\n";
}

// An old-style header with n parameters, each declared on a line of its own.
inline std::string OldStyleParameters(std::size_t n) {
  std::string text = "int f(";
  for (std::size_t i = 0; i < n; ++i) text += (i == 0 ? "p" : ", p") + std::to_string(i);
  text += ")\n";
  for (std::size_t i = 0; i < n; ++i) text += "int p" + std::to_string(i) + ";\n";
  return text + "{\n}\n";
}

inline std::string OldStylePrototype(std::size_t n) {
  std::string text = "int f(";
  for (std::size_t i = 0; i < n; ++i) text += (i == 0 ? "int p" : ", int p") + std::to_string(i);
  return text + ")";
}

inline const Shape kShapes[] = {
    {"elif chain", ElifChain, [](std::size_t) -> std::size_t { return 1; }, [](std::size_t n) { return n; },
     [](std::size_t n) { return 2 * n + 1; }, nullptr},
    {"nested groups", NestedGroups, [](std::size_t n) { return n; }, [](std::size_t n) { return n; },
     [](std::size_t n) { return 3 * n; }, nullptr},
    {"nested later branches", NestedLaterBranches, [](std::size_t) -> std::size_t { return 1; },
     [](std::size_t n) { return n + 1; }, [](std::size_t n) { return 4 * n + 1; }, nullptr},
    {"groups never closed", NeverClosed, [](std::size_t) -> std::size_t { return 1; },
     [](std::size_t n) { return n + 1; }, [](std::size_t n) { return 4 * n + 1; }, nullptr},
    {"old-style parameters", OldStyleParameters, [](std::size_t) -> std::size_t { return 1; },
     [](std::size_t) -> std::size_t { return 1; }, [](std::size_t) -> std::size_t { return 1; }, OldStylePrototype},
};

}  // namespace hostile

#endif  // DECLEX_HOSTILE_TEXTS_H_
