// The dialog's entry point: the scan with the default options, its reports
// handed to a callback, and nothing that allocates (see paths.h).
#include "paths.h"
#include "prototype_scanner.h"

namespace {

class CallbackConsumer final : public declex::ReportConsumer {
 public:
  explicit CallbackConsumer(PrototypeCallback callback) : callback_(callback) {}
  // The text is the scanner's buffer, terminated after the header.
  void OnReport(const declex::Report& report) override { callback_(report.line, report.text.data()); }

 private:
  PrototypeCallback callback_;
};

}  // namespace

int ScanPrototypes(const char* text, PrototypeCallback callback) {
  CallbackConsumer consumer(callback);
  declex::paths::RunOnChosenPath(text, declex::ScanOptions{}, consumer, nullptr);
  return 0;
}
