#include "listing.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "prototype_scanner.h"

namespace {

// Every append is formatted here first; a longer piece gets a block of its
// own, so that nothing is ever cut.
char g_szFormatBuffer[512];

// The sink of the listing in progress. The scanner's callback carries no
// context, so this is how EmitPrototypeLine finds it. Set only while
// ComposeListing runs.
struct ListingInProgress {
  ListingSink* sink;
  bool ok;
};
ListingInProgress* g_pListing = nullptr;

class ListingScope {
 public:
  explicit ListingScope(ListingSink& sink) : previous_(g_pListing), listing_{&sink, true} {
    g_pListing = &listing_;
  }
  ~ListingScope() { g_pListing = previous_; }
  ListingScope(const ListingScope&) = delete;
  ListingScope& operator=(const ListingScope&) = delete;

  bool ok() const { return listing_.ok; }

 private:
  ListingInProgress* previous_;
  ListingInProgress listing_;
};

int AppendFormatted(ListingSink& sink, const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(g_szFormatBuffer, sizeof g_szFormatBuffer, format, args);
  int result = 0;
  if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof g_szFormatBuffer) {
    result = sink.Append(g_szFormatBuffer, static_cast<std::size_t>(needed)) ? 1 : 0;
  } else if (needed >= 0) {
    const auto size = static_cast<std::size_t>(needed) + 1;
    if (char* block = static_cast<char*>(std::malloc(size))) {
      std::vsnprintf(block, size, format, again);
      result = sink.Append(block, size - 1) ? 1 : 0;
      std::free(block);
    }
  }
  va_end(again);
  return result;
}

}  // namespace

MemorySink::~MemorySink() { std::free(data_); }

bool MemorySink::Append(const char* text, std::size_t length) {
  if (failed_) return false;
  if (length >= capacity_ - size_ || data_ == nullptr) {
    std::size_t capacity = capacity_ != 0 ? capacity_ : 4096;
    while (length >= capacity - size_) {
      if (capacity > static_cast<std::size_t>(-1) / 2) {
        failed_ = true;
        return false;
      }
      capacity *= 2;
    }
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (grown == nullptr) {
      failed_ = true;
      return false;
    }
    data_ = grown;
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, text, length);
  size_ += length;
  data_[size_] = '\0';
  return true;
}

int AppendListingText(ListingSink& sink, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int result = AppendFormatted(sink, format, args);
  va_end(args);
  return result;
}

int EmitPrototypeLine(int /*line*/, const char* text) {
  if (g_pListing == nullptr) return 0;
  const int result = AppendListingText(*g_pListing->sink, "%s;\r\n", text);
  if (result == 0) g_pListing->ok = false;
  return result;
}

bool ComposeListing(const char* documentText, ListingSink& sink) {
  ListingScope scope(sink);
  bool ok = AppendListingText(sink, "%s\r\n", "#ifndef FOO_H_") != 0;
  ok = AppendListingText(sink, "%s\r\n\r\n", "#define FOO_H_") != 0 && ok;
  ScanPrototypes(documentText, EmitPrototypeLine);
  ok = AppendListingText(sink, "\r\n%s\r\n\r\n", "#endif") != 0 && ok;
  return ok && scope.ok();
}

namespace {

bool AppendPieces(ListingSink& sink, std::initializer_list<std::string_view> pieces) {
  bool ok = true;
  for (std::string_view piece : pieces) ok = sink.Append(piece.data(), piece.size()) && ok;
  return ok;
}

// Letters, digits and "_"; "$" and the bytes of 128 and above too, as the
// compilers take them in identifiers.
bool IsWordChar(char c) {
  const auto ch = static_cast<unsigned char>(c);
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
         ch == '$' || ch >= 0x80;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool AppendListingOpening(ListingSink& sink, const ListingFrame& frame) {
  const std::string_view eol = frame.eol;
  bool ok = AppendPieces(sink, {"#ifndef ", frame.guard, eol, "#define ", frame.guard, eol, eol});
  if (frame.externC) {
    ok = AppendPieces(sink, {"#ifdef __cplusplus", eol, "extern \"C\" {", eol, "#endif", eol, eol}) && ok;
  }
  return ok;
}

bool AppendPrototypeLine(ListingSink& sink, std::string_view header, const ListingFrame& frame) {
  return AppendPieces(sink, {header, ";", frame.eol});
}

bool AppendListingClosing(ListingSink& sink, const ListingFrame& frame) {
  const std::string_view eol = frame.eol;
  bool ok = true;
  if (frame.externC) ok = AppendPieces(sink, {eol, "#ifdef __cplusplus", eol, "}", eol, "#endif", eol});
  return AppendPieces(sink, {eol, "#endif", eol, eol}) && ok;
}

bool IsIdentifier(std::string_view name) {
  if (name.empty() || IsDigit(name[0])) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_')) return false;
  }
  return true;
}

std::string GuardFromFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A leading dot starts a hidden file's name, not an extension.
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  std::string guard;
  for (char c : base) {
    if (c >= 'a' && c <= 'z') {
      guard += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || IsDigit(c)) {
      guard += c;
    } else {
      guard += '_';
    }
  }
  guard += "_H_";
  if (guard[0] == '_' || IsDigit(guard[0])) guard.insert(0, "H_");
  return guard;
}

bool DeclaresStatic(std::string_view header) {
  constexpr std::string_view kWord = "static";
  int depth = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const char c = header[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c == 's' && header.compare(i, kWord.size(), kWord) == 0 &&
               (i == 0 || !IsWordChar(header[i - 1])) &&
               (i + kWord.size() == header.size() || !IsWordChar(header[i + kWord.size()]))) {
      return true;
    }
  }
  return false;
}
