// Arbitrary bytes through the scanner and the composer. Besides crashes,
// leaks and undefined behaviour, it checks what every scan must keep:
// - a report holds no CR, LF, semicolon or brace and begins with no blank; its
//   line never decreases and never exceeds the line feeds of the text;
// - the listing is the guard, one "HEADER;" CR LF line per report, the end;
// - LF and CR LF line ends give the same reports and leave the same open
//   constructs, and nothing after the first NUL changes anything;
// - both bulk paths (SSE2 where the processor has it, and portable) equal
//   the plain character-by-character model of the scan.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "listing.h"
#include "paths.h"
#include "prototype_scanner.h"
#include "scan.h"

namespace {

using Reports = std::vector<std::pair<int, std::string>>;
Reports* g_pReports = nullptr;

int Collect(int line, const char* text) {
  g_pReports->emplace_back(line, text);
  return 0;
}

Reports Scan(const std::string& text) {
  Reports reports;
  g_pReports = &reports;
  ScanPrototypes(text.c_str(), Collect);
  g_pReports = nullptr;
  return reports;
}

// One scan's whole result, on one path: the reports and what is left open.
struct Result {
  Reports reports;
  std::vector<std::pair<int, int>> open;  // construct, line

  bool operator==(const Result& other) const { return reports == other.reports && open == other.open; }
  bool operator!=(const Result& other) const { return !(*this == other); }
};

class Collector final : public declex::ReportConsumer {
 public:
  explicit Collector(Reports& reports) : reports_(reports) {}
  void OnReport(const declex::Report& report) override { reports_.emplace_back(report.line, std::string(report.text)); }

 private:
  Reports& reports_;
};

using ScanPath = declex::paths::OpenList (*)(const char*, const declex::ScanOptions&, declex::ReportConsumer&);

Result ScanOn(ScanPath path, const std::string& text) {
  Result result;
  Collector collector(result.reports);
  const declex::paths::OpenList open = path(text.c_str(), declex::ScanOptions{}, collector);
  for (int i = 0; i < open.count; ++i) {
    result.open.emplace_back(static_cast<int>(open.items[i].construct), open.items[i].line);
  }
  return result;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = bytes.substr(0, bytes.find('\0'));  // what a scan sees
  const Reports reports = Scan(bytes);

  long lineFeeds = 0;
  for (char ch : text) lineFeeds += ch == '\n';
  int lastLine = 0;
  for (const auto& [line, header] : reports) {
    if (header.find_first_of("\r\n;{}") != std::string::npos) Fail("a report holds CR, LF, ';' or a brace");
    if (!header.empty() && header[0] == ' ') Fail("a report begins with a blank");
    if (line < lastLine) Fail("report lines decrease");
    if (line > lineFeeds) Fail("a report line exceeds the line feeds of the text");
    lastLine = line;
  }

  std::string expected = "#ifndef FOO_H_\r\n#define FOO_H_\r\n\r\n";
  for (const auto& report : reports) expected += report.second + ";\r\n";
  expected += "\r\n#endif\r\n\r\n";
  MemorySink sink;
  if (!ComposeListing(bytes.c_str(), sink)) Fail("the listing failed");
  if (std::string(sink.data(), sink.size()) != expected) Fail("the listing is not the reports in the frame");

  std::string crlf;
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  if (Scan(text + std::string(1, '\0') + "int after(void) { }\n") != reports) Fail("text after a NUL changes the reports");

  const Result model = ScanOn(declex::paths::RunCharByChar, bytes);
  if (model.reports != reports) Fail("the scan differs from the character-by-character model");
  if (ScanOn(declex::paths::RunPortable, bytes) != model) Fail("the portable bulk path differs from the model");
  if (ScanOn(declex::paths::RunSse2, bytes) != model) Fail("the SSE2 bulk path differs from the model");
  if (ScanOn(declex::paths::RunPortable, crlf) != model) Fail("CR LF line ends change the scan");
  return 0;
}
