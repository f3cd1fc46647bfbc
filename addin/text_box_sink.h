// The listing's sink in the dialog: a text box, named by its dialog and
// control id, that receives the whole listing at once.
#ifndef DECLEX_TEXT_BOX_SINK_H_
#define DECLEX_TEXT_BOX_SINK_H_

#include <windows.h>

#include <cstddef>

#include "composer.h"

// Appends gather in memory; Deliver() hands the text to the control with one
// WM_SETTEXT. Appending piece by piece costs a message per line and, once
// the dialog shows, a repaint per line: minutes for a large file.
class TextBoxSink final : public ListingSink {
 public:
  TextBoxSink(HWND dialog, int controlId) : dialog_(dialog), controlId_(controlId) {}
  TextBoxSink(const TextBoxSink&) = delete;
  TextBoxSink& operator=(const TextBoxSink&) = delete;

  bool Append(const char* text, std::size_t length) override { return pending_.Append(text, length); }
  bool AppendLine(const char* text, const char* end, std::size_t endLength) override {
    return pending_.AppendLine(text, end, endLength);
  }
  bool Reserve(std::size_t capacity) { return pending_.Reserve(capacity); }

  // Sets the control's text to everything appended, and leaves the caret
  // after it, where appends would have left it. A listing that ran out of
  // memory is not shown in part: false, and the control is not touched.
  bool Deliver();

 private:
  HWND dialog_;
  int controlId_;
  MemorySink pending_;
};

#endif  // DECLEX_TEXT_BOX_SINK_H_
