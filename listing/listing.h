// The listing composer: an include guard around one "HEADER;" line per
// function header that the scanner reports, appended piece by piece to a sink.
// No platform dependency.
#ifndef DECLEX_LISTING_H_
#define DECLEX_LISTING_H_

#include <cstddef>
#include <string>
#include <string_view>

// Where a listing goes. The composer only ever appends at the end.
class ListingSink {
 public:
  // Appends `length` bytes; false when the sink could not take them.
  virtual bool Append(const char* text, std::size_t length) = 0;

 protected:
  ~ListingSink() = default;
};

// Gathers the listing in one growing block, always NUL-terminated.
// Allocation failure is remembered, never thrown.
class MemorySink final : public ListingSink {
 public:
  MemorySink() = default;
  MemorySink(const MemorySink&) = delete;
  MemorySink& operator=(const MemorySink&) = delete;
  ~MemorySink();

  bool Append(const char* text, std::size_t length) override;

  const char* data() const { return data_ != nullptr ? data_ : ""; }
  std::size_t size() const { return size_; }
  bool failed() const { return failed_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
};

// Formats a printf-style `format` ("%s" arguments are copied byte for byte,
// never read as formats) and appends the result to `sink`, however long it
// is. Returns nonzero when the sink took the whole text.
int AppendListingText(ListingSink& sink, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The scanner's callback: appends "text;" CR LF to the sink of the listing in
// progress. Returns nonzero on success, 0 outside a listing or on failure.
int EmitPrototypeLine(int line, const char* text);

// The listing sequence: the guard's opening lines, one line per function
// header of the NUL-terminated `documentText`, the closing lines. Returns true
// when the sink took every piece.
bool ComposeListing(const char* documentText, ListingSink& sink);

// The command's listing: the dialog's layout, with the guard's name and the
// line end chosen by the caller, and optionally an extern "C" frame around
// the prototype lines. With the defaults it is the dialog's listing byte for
// byte.
struct ListingFrame {
  std::string guard = "FOO_H_";
  std::string eol = "\r\n";
  bool externC = false;
};

// The guard's opening lines (and the extern "C" opening).
bool AppendListingOpening(ListingSink& sink, const ListingFrame& frame);
// One prototype line: `header`, ";" and the line end.
bool AppendPrototypeLine(ListingSink& sink, std::string_view header, const ListingFrame& frame);
// The closing lines (the extern "C" closing first).
bool AppendListingClosing(ListingSink& sink, const ListingFrame& frame);

// The region of a hand-written header holds the prototype lines alone: no
// guard (the header has its own) and no blank line, with extern "C" the lines
// that open and close it right around them.
bool AppendRegionOpening(ListingSink& sink, const ListingFrame& frame);
bool AppendRegionClosing(ListingSink& sink, const ListingFrame& frame);

// True when `name` can stand as a C identifier (it may still be reserved).
bool IsIdentifier(std::string_view name);
// True when `name` can be defined as a macro: an identifier other than
// "defined", the variadic ones and the names that C and C++ predefine.
bool IsMacroName(std::string_view name);

// The guard for a file: its base name without the extension, upper-cased,
// every character that cannot stand in an identifier made "_", then "_H_";
// "H_" in front when that would begin with an underscore or a digit.
// "src/my-util.c" gives "MY_UTIL_H_".
std::string GuardFromFileName(std::string_view path);

// True when `header` holds the word "static" outside parentheses, so that a
// header of a static (or static inline) function is told from one whose
// parameter has an array bound with "static" in it.
bool DeclaresStatic(std::string_view header);

#endif  // DECLEX_LISTING_H_
