// Scanner tests as rows: a text and the reports that the dialog's reading
// must give for it, (line, header) each, on the path of the running test
// (on_every_path.h); a failing row shows its input in C notation.
#ifndef DECLEX_REPORT_ROWS_H_
#define DECLEX_REPORT_ROWS_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "on_every_path.h"
#include "scan_prototypes.h"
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

// The reports of ScanPrototypes, the dialog's own entry.
inline Reports ScanForDialog(const std::string& text) {
  Reports reports;
  CollectedReports() = &reports;
  ScanPrototypes(text.c_str(), Collect);
  CollectedReports() = nullptr;
  return reports;
}

class ReportCollector final : public declex::ReportConsumer {
 public:
  void OnReport(const declex::Report& report) override { reports.emplace_back(report.line, std::string(report.text)); }
  Reports reports;
};

// The same reading on the running test's path.
inline Reports Scan(const std::string& text) {
  ReportCollector collector;
  declex::ScanOn(CurrentPath(), text.c_str(), declex::ScanOptions{}, collector);
  return collector.reports;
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
