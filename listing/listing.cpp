#include "composer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scan_prototypes.h"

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

// Grows from 4 KiB: a listing is rarely smaller, and always NUL-terminated.
bool MemorySink::Append(const char* text, std::size_t length) {
  if (block_.failed()) return false;
  if (!block_.Reserve(block_.size() + length + 1, 4096)) {
    block_.MarkFailed();
    return false;
  }
  block_.Append(text, length);
  return block_.Terminate();
}

bool ListingSink::AppendLine(const char* text, const char* end, std::size_t endLength) {
  return Append(text, std::strlen(text)) && Append(end, endLength);
}

// The header is measured as it is copied, straight into the block: for
// lines this short the C runtime's strlen and memcpy (Wine's msvcrt in the
// add-in) cost more than the bytes. A header longer than a chunk takes one
// more turn.
bool MemorySink::AppendLine(const char* text, const char* end, std::size_t endLength) {
  constexpr std::size_t kChunk = 512;
  for (;;) {
    if (block_.failed() || !block_.Reserve(block_.size() + kChunk + endLength + 1, 4096)) {
      block_.MarkFailed();
      return false;
    }
    char* out = block_.data() + block_.size();
    std::size_t count = 0;
    while (count < kChunk && text[count] != '\0') {
      out[count] = text[count];
      ++count;
    }
    block_.Commit(count);
    if (text[count] == '\0') break;
    text += count;
  }
  char* out = block_.data() + block_.size();
  for (std::size_t i = 0; i < endLength; ++i) out[i] = end[i];
  out[endLength] = '\0';
  block_.Commit(endLength);
  return true;
}

int AppendListingText(ListingSink& sink, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int result = AppendFormatted(sink, format, args);
  va_end(args);
  return result;
}

// One line per function: the header and its end copied as they are, since
// formatting each of thousands of lines costs more than the scan itself.
int EmitPrototypeLine(int /*line*/, const char* text) {
  if (g_pListing == nullptr) return 0;
  ListingSink& sink = *g_pListing->sink;
  const int result = sink.AppendLine(text, ";\r\n", 3) ? 1 : 0;
  if (result == 0) g_pListing->ok = false;
  return result;
}

bool ComposeListing(const char* documentText, ListingSink& sink, declex::PartRunner* parts) {
  ListingScope scope(sink);
  bool ok = AppendListingText(sink, "%s\r\n", "#ifndef FOO_H_") != 0;
  ok = AppendListingText(sink, "%s\r\n\r\n", "#define FOO_H_") != 0 && ok;
  if (parts != nullptr) {
    ScanPrototypesInParts(documentText, EmitPrototypeLine, *parts);
  } else {
    ScanPrototypes(documentText, EmitPrototypeLine);
  }
  ok = AppendListingText(sink, "\r\n%s\r\n\r\n", "#endif") != 0 && ok;
  return ok && scope.ok();
}
