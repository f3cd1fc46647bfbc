// Shows a test text in C string notation, so that a failing row names its input.
#ifndef DECLEX_TEST_TEXT_H_
#define DECLEX_TEST_TEXT_H_

#include <cstdio>
#include <string>

inline std::string CNotation(const std::string& text) {
  std::string shown = "\"";
  for (char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    switch (ch) {
      case '\n': shown += "\\n"; break;
      case '\r': shown += "\\r"; break;
      case '\t': shown += "\\t"; break;
      case '\\': shown += "\\\\"; break;
      case '"': shown += "\\\""; break;
      default:
        if (ch < 0x20 || ch >= 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02X", ch);
          shown += escape;
        } else {
          shown += static_cast<char>(ch);
        }
    }
  }
  if (shown.size() > 400) shown = shown.substr(0, 400) + "...";
  return shown + "\"";
}

#endif  // DECLEX_TEST_TEXT_H_
