// Scanner tests as rows: a text and the reports that ScanPrototypes must give
// for it, (line, header) each; a failing row shows its input in C notation.
#ifndef DECLEX_REPORT_ROWS_H_
#define DECLEX_REPORT_ROWS_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "prototype_scanner.h"
#include "test_text.h"

using Report = std::pair<int, std::string>;
using Reports = std::vector<Report>;

inline Reports*& CollectedReports() {
  static Reports* reports = nullptr;
  return reports;
}

inline int Collect(int line, const char* text) {
  CollectedReports()->emplace_back(line, text);
  return 0;
}

inline Reports Scan(const std::string& text) {
  Reports reports;
  CollectedReports() = &reports;
  ScanPrototypes(text.c_str(), Collect);
  CollectedReports() = nullptr;
  return reports;
}

inline std::string Show(const Reports& reports) {
  std::string shown;
  for (const Report& report : reports) {
    shown += "(" + std::to_string(report.first) + ", " + CNotation(report.second) + ") ";
  }
  return shown.empty() ? "no report" : shown;
}

struct Row {
  const char* name;
  std::string text;
  Reports expected;
};

inline void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const Reports got = Scan(row.text);
    EXPECT_EQ(got, row.expected) << row.name << ": input " << CNotation(row.text) << "\n  got      "
                                 << Show(got) << "\n  expected " << Show(row.expected);
  }
}

#endif  // DECLEX_REPORT_ROWS_H_
