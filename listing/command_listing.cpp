// The command's listing. In a file of its own so that the add-in, which
// links the composer alone, takes none of it (nor the C++ string code that
// it brings).
#include <initializer_list>
#include <string>
#include <string_view>

#include "chars.h"
#include "listing.h"

namespace {

// Every piece is offered to the sink even after one has failed, because Append stands to the left
// of the &&; the result is true only when all of them were taken.
bool AppendPieces(ListingSink& sink, std::initializer_list<std::string_view> pieces) {
  bool ok = true;
  for (std::string_view piece : pieces) ok = sink.Append(piece.data(), piece.size()) && ok;
  return ok;
}

// A character of a name as the compilers take it: the scanner's word
// characters and "$" too, so that "$static" is not the word "static".
bool IsCompilerNameChar(char c) { return declex::IsWordChar(c) || c == '$'; }

using declex::IsDigit;

}  // namespace

// Use the same frame for the closing lines: externC decides in both places whether the brace is
// written, and a mismatch would leave it unbalanced.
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

// The views point into the memory behind `comment`, which must outlive them. "a\r\n\r\nb\n" gives
// "a", "" and "b": a blank line inside is kept, but a final line feed adds no empty line, and an
// empty comment gives no lines at all.
std::vector<std::string_view> CommentLines(std::string_view comment) {
  std::vector<std::string_view> lines;
  while (!comment.empty()) {
    const std::size_t feed = comment.find('\n');
    std::string_view line = comment.substr(0, feed);
    // A carriage return goes only as half of a CR LF pair; one that ends an unterminated last line
    // stays.
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this exit npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (feed == std::string_view::npos) break;
    comment.remove_prefix(feed + 1);
  }
  return lines;
}

// Line ends of either kind in the comment come out as the frame's own.
bool AppendCommentLines(ListingSink& sink, std::string_view comment, const ListingFrame& frame) {
  bool ok = true;
  for (const std::string_view line : CommentLines(comment)) ok = AppendPieces(sink, {line, frame.eol}) && ok;
  return ok;
}

// Closes in the reverse order of the opening: the extern "C" brace first, then the guard's #endif.
bool AppendListingClosing(ListingSink& sink, const ListingFrame& frame) {
  const std::string_view eol = frame.eol;
  bool ok = true;
  if (frame.externC) ok = AppendPieces(sink, {eol, "#ifdef __cplusplus", eol, "}", eol, "#endif", eol});
  return AppendPieces(sink, {eol, "#endif", eol, eol}) && ok;
}

// Without externC there is nothing to write, which counts as success. Unlike the listing's
// opening, no blank line follows.
bool AppendRegionOpening(ListingSink& sink, const ListingFrame& frame) {
  const std::string_view eol = frame.eol;
  return !frame.externC || AppendPieces(sink, {"#ifdef __cplusplus", eol, "extern \"C\" {", eol, "#endif", eol});
}

bool AppendRegionClosing(ListingSink& sink, const ListingFrame& frame) {
  const std::string_view eol = frame.eol;
  return !frame.externC || AppendPieces(sink, {"#ifdef __cplusplus", eol, "}", eol, "#endif", eol});
}

// Tests spelling alone, so "int" passes; callers that must refuse keywords also ask IsKeyword.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || IsDigit(name[0])) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_')) return false;
  }
  return true;
}

// Refuses names that the preprocessor keeps for itself, which #define may not take, and keywords
// of either language.
bool IsMacroName(std::string_view name) {
  for (std::string_view taken : {"defined", "__VA_ARGS__", "__VA_OPT__", "__DATE__", "__FILE__", "__LINE__", "__TIME__",
                                 "__STDC__", "__STDC_HOSTED__", "__STDC_VERSION__", "__cplusplus", "__has_include",
                                 "__has_embed", "__has_c_attribute"}) {
    if (name == taken) return false;
  }
  return IsIdentifier(name) && !IsKeyword(name);
}

// The match is exact and covers C and C++ together, so "class" counts even for plain C, while
// "Class" does not.
bool IsKeyword(std::string_view name) {
  static constexpr std::string_view kKeywords[] = {
      // C
      "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum", "extern",
      "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return", "short", "signed",
      "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while",
      "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32", "_Decimal64",
      "_Generic", "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local", "alignas", "alignof", "bool",
      "constexpr", "false", "nullptr", "static_assert", "thread_local", "true", "typeof", "typeof_unqual",
      // C++ beyond C
      "and", "and_eq", "asm", "bitand", "bitor", "catch", "char8_t", "char16_t", "char32_t", "class", "compl",
      "concept", "const_cast", "consteval", "constinit", "co_await", "co_return", "co_yield", "decltype", "delete",
      "dynamic_cast", "explicit", "export", "friend", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
      "operator", "or", "or_eq", "private", "protected", "public", "reinterpret_cast", "requires", "static_cast",
      "template", "this", "throw", "try", "typeid", "typename", "using", "virtual", "wchar_t", "xor", "xor_eq"};
  for (std::string_view keyword : kKeywords) {
    if (name == keyword) return true;
  }
  return false;
}

// "src/my-file.tar.c" gives "MY_FILE_TAR_H_": only the last extension goes, and each other byte
// outside ASCII letters and digits becomes one underscore.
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
  // The suffix ensures that guard[0] exists even for an empty path. "3d.c" gives "3D_H_", which
  // cannot start an identifier, hence "H_3D_H_".
  if (guard[0] == '_' || IsDigit(guard[0])) guard.insert(0, "H_");
  return guard;
}

// Only a whole word outside parentheses counts: "static int f(void)" is true, while "int f(int
// a[static 4])" and "nonstatic f(void)" are false.
bool DeclaresStatic(std::string_view header) {
  constexpr std::string_view kWord = "static";
  int depth = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const char c = header[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A stray closing parenthesis leaves the depth at 0, so that a later "static" is still seen.
      if (depth > 0) --depth;
    } else if (depth == 0 && c == 's' && header.compare(i, kWord.size(), kWord) == 0 &&
               (i == 0 || !IsCompilerNameChar(header[i - 1])) &&
               (i + kWord.size() == header.size() || !IsCompilerNameChar(header[i + kWord.size()]))) {
      return true;
    }
  }
  return false;
}
