// Hostile shapes of valid C, made at any size n, for the tests that assert
// their results (hostile_test.cpp) and the benchmark that times them
// (bench/scan_bench.cpp). Each costs the scan time linear in n.
#ifndef DECLEX_HOSTILE_TEXTS_H_
#define DECLEX_HOSTILE_TEXTS_H_

#include <algorithm>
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
  // The tests read n / testDivisor: the shapes that keep many groups or
  // header alternatives cost the most memory, slow under the sanitizers.
  std::size_t testDivisor = 1;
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

// n bare "#if" lines, never closed: every one opens a group of its own.
inline std::string BareIfs(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "#if\n";
  return text;
}

// n "#if a" lines, never closed.
inline std::string IfLinesNeverClosed(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "#if a\n";
  return text;
}

// n groups with an "#else" and a function in it, never closed: the later
// branch of each holds all the groups after it.
inline std::string ElseGroupsNeverClosed(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "#if a\n#else\nint f(){}\n";
  return text;
}

// n blocks of nested groups that split a header across their branches: two
// return types and three parameter lists, six alternatives of one header,
// and a function of another name in the outer group's later branch.
inline std::string SplitHeaders(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    text += "#if D" + k + "\n#ifdef A" + k + "\nstatic int\n#else\nint\n#endif\nf" + k + " (\n";
    text += "#if B" + k + "\n  int a,\n# ifdef C" + k + "\n  long b\n# else\n  short b\n# endif\n";
    text += "#else\n  void\n#endif\n) { return 0; }\n#else\nlong g" + k + " (void) { return 1; }\n#endif\n";
  }
  return text;
}

// n blocks that each leave three nested groups open, one in its later
// branch, with a declaration and a header of two alternatives inside: at
// about 3 MB (n = 30,000) it takes some 300 MB under --conditions, where
// allocations fail on the parts' threads under a limit of that size.
inline std::string HeadersInOpenGroups(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    text += "#if a\n#if b\n#else\n#if c\nint v" + k + ";\n#ifdef A" + k + "\nstatic int\n#else\nint\n#endif\n";
    text += "f" + k + " (void)\n{\n  return 0;\n}\n";
  }
  return text;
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
    {"bare #if lines", BareIfs, [](std::size_t) -> std::size_t { return 0; },
     [](std::size_t) -> std::size_t { return 0; }, [](std::size_t) -> std::size_t { return 0; }, nullptr, 10},
    {"#if lines never closed", IfLinesNeverClosed, [](std::size_t) -> std::size_t { return 0; },
     [](std::size_t) -> std::size_t { return 0; }, [](std::size_t) -> std::size_t { return 0; }, nullptr, 10},
    {"#else groups never closed", ElseGroupsNeverClosed, [](std::size_t) -> std::size_t { return 0; },
     [](std::size_t n) { return n; }, [](std::size_t n) { return 4 * n; }, nullptr, 10},
    {"headers split across branches", SplitHeaders, [](std::size_t n) { return n; },
     [](std::size_t n) { return 7 * n; }, [](std::size_t n) { return 25 * n; }, nullptr, 10},
    // Each block leaves three groups open: from the 22nd on, a header's own
    // group opens inside 64 of them, and the header is listed as its first
    // branch gives it, with a warning.
    {"headers in open groups", HeadersInOpenGroups, [](std::size_t) -> std::size_t { return 0; },
     [](std::size_t n) { return n + std::min<std::size_t>(n, 21); },
     [](std::size_t n) { return 8 * n + 4 * std::min<std::size_t>(n, 21); }, nullptr, 10},
};

}  // namespace hostile

#endif  // DECLEX_HOSTILE_TEXTS_H_
