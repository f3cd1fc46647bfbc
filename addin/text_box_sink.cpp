/*
 * Sets the control's text before placing the caret, because WM_SETTEXT resets the selection.
 */
#include "text_box_sink.h"

bool TextBoxSink::Deliver() {
  if (pending_.failed()) return false;
  if (!SendDlgItemMessageA(dialog_, controlId_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(pending_.data())))
    return false;
  const auto end = static_cast<WPARAM>(pending_.size());
  // Equal start and end move the caret without selecting text.
  SendDlgItemMessageA(dialog_, controlId_, EM_SETSEL, end, static_cast<LPARAM>(end));
  // EM_SETSEL alone does not scroll.
  SendDlgItemMessageA(dialog_, controlId_, EM_SCROLLCARET, 0, 0);
  return true;
}
