// The line that declares a file-scope definition's objects elsewhere. A
// declaration is read as C declares: specifiers, then declarators split at
// the commas outside parentheses, brackets and braces, each ended by its
// initializer. A declarator declares an object unless the first thing that
// applies to its name is a parameter list; the name is found by walking
// the declarator's parentheses inward, on a stack of our own, and what
// applies to it by walking back out. Every pass is linear: groups are
// matched once, first, and stepped over through that match.
#include "variables.h"

#include <initializer_list>

#include "chars.h"

namespace declex {
namespace {

// substr without its exception: the scanner's core never throws (see
// scan_prototypes.h).
std::string_view Slice(std::string_view text, std::size_t at, std::size_t count = std::string_view::npos) {
  if (at > text.size()) at = text.size();
  return std::string_view(text.data() + at, count < text.size() - at ? count : text.size() - at);
}

bool IsWordStart(char ch) { return IsWordChar(ch) && !IsDigit(ch); }

std::size_t WordEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && IsWordChar(text[at])) ++at;
  return at;
}

std::size_t SkipBlanks(std::string_view text, std::size_t at, std::size_t to) {
  while (at < to && IsBlank(text[at])) ++at;
  return at;
}

// Just after the literal that opens at `at`, or the text's end.
std::size_t LiteralEnd(std::string_view text, std::size_t at) {
  const char quote = text[at];
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == quote) {
      return at + 1;
    }
  }
  return text.size();
}

bool OneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view one : words) {
    if (word == one) return true;
  }
  return false;
}

// Words that qualify what stands around them and never name it, a group of
// arguments after some of them.
bool IsNeutral(std::string_view word) {
  return OneOf(word, {"__attribute__", "__attribute", "__declspec", "__asm__", "__asm", "asm", "_Alignas", "alignas",
                      "__extension__", "__cdecl", "__stdcall", "__fastcall", "__thiscall", "__vectorcall", "__ptr32",
                      "__ptr64", "__unaligned", "__w64"});
}

// Words of a type, with a group of arguments after some of them.
bool IsTypeWord(std::string_view word) {
  return OneOf(word, {"void", "char", "short", "int", "long", "float", "double", "signed", "unsigned", "_Bool", "bool",
                      "_Complex", "__complex__", "_Imaginary", "const", "volatile", "restrict", "__restrict",
                      "__restrict__", "__const", "__const__", "__volatile", "__volatile__", "__signed", "__signed__",
                      "_Atomic", "register", "auto", "inline", "__inline", "__inline__", "_Noreturn", "noreturn",
                      "_Thread_local", "thread_local", "__thread", "__int128", "__int64", "_Float16", "_Float32",
                      "_Float64", "_Float128", "_Float32x", "_Float64x", "__float128", "_Decimal32", "_Decimal64",
                      "_Decimal128", "constexpr", "typeof", "__typeof__", "__typeof", "typeof_unqual",
                      "__typeof_unqual__", "_BitInt"});
}

// Type words followed by a group of their own: typeof(x), _Atomic(int), _BitInt(8).
bool TakesArguments(std::string_view word) {
  return OneOf(word, {"typeof", "__typeof__", "__typeof", "typeof_unqual", "__typeof_unqual__", "_Atomic", "_BitInt"});
}

// The words that make a declaration no definition of an object here.
bool IsExcludingWord(std::string_view word) { return word == "typedef" || word == "static" || word == "extern"; }

bool IsTagWord(std::string_view word) { return word == "struct" || word == "union" || word == "enum"; }

}  // namespace

bool OpensLinkageBlock(std::string_view text) {
  text = TrimBlanks(text);
  if (Slice(text, 0, 6) != "extern") return false;
  text = TrimBlanks(Slice(text, 6));
  return text == "\"C\"" || text == "\"C++\"";
}

bool VariableLister::NoteExcludingWord(std::string_view directive) {
  // "#define" or "# define", then the name, and static, extern or typedef alone.
  if (Slice(directive, 0, 1) != "#") return true;
  std::size_t at = SkipBlanks(directive, 1, directive.size());
  if (Slice(directive, at, 6) != "define") return true;
  at = SkipBlanks(directive, at + 6, directive.size());
  if (at == directive.size() || !IsWordStart(directive[at])) return true;
  const std::size_t end = WordEnd(directive, at);
  const std::string_view name = Slice(directive, at, end - at);
  // Not a function-like macro: a blank after the name.
  if (end == directive.size() || directive[end] != ' ' || !IsExcludingWord(TrimBlanks(Slice(directive, end)))) return true;
  if (excludingWordCount_ == kMostExcludingWords || IsDefinedExcluding(name)) return true;
  excludingWords_.Append(name);
  excludingWords_.Append('\0');
  ++excludingWordCount_;
  return !excludingWords_.failed();
}

// A spliced line may join a word: such a line is always looked at.
bool VariableLister::MayDefineExcludingWord(std::string_view raw) {
  if (raw.find('\\') != std::string_view::npos) return true;
  return raw.find("define") != std::string_view::npos &&
         (raw.find("static") != std::string_view::npos || raw.find("extern") != std::string_view::npos ||
          raw.find("typedef") != std::string_view::npos);
}

bool VariableLister::StartsExcluded(std::string_view declaration) const {
  const std::size_t at = SkipBlanks(declaration, 0, declaration.size());
  if (at == declaration.size() || !IsWordStart(declaration[at])) return false;
  const std::string_view word = Slice(declaration, at, WordEnd(declaration, at) - at);
  return IsExcludingWord(word) || IsDefinedExcluding(word);
}

bool VariableLister::IsDefinedExcluding(std::string_view word) const {
  const std::string_view all = excludingWords_.view();
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    if (Slice(all, at, end - at) == word) return true;
    at = end + 1;
  }
  return false;
}

// Where each group's match lies, n for none; literals are stepped over.
bool VariableLister::Match(std::string_view text) {
  const std::size_t n = text.size();
  open_.Clear();
  if (!match_.Fill(n, n)) return false;
  bool inNumber = false;
  for (std::size_t at = 0; at < n;) {
    const char ch = text[at];
    // A quote inside a number is a digit separator (1'000): marked as its
    // own match, so that the later passes step over it as over a character.
    if (ch == '\'' && inNumber) {
      match_[at] = at;
      ++at;
      continue;
    }
    if (ch == '"' || ch == '\'') {
      at = LiteralEnd(text, at);
      inNumber = false;
      continue;
    }
    if (IsWordChar(ch)) {
      if (at == 0 || (!IsWordChar(text[at - 1]) && text[at - 1] != '\'')) inNumber = IsDigit(ch);
    } else if (ch != '\'') {
      inNumber = false;
    }
    if (ch == '(' || ch == '[' || ch == '{') {
      if (!open_.Add(at)) return false;
    } else if ((ch == ')' || ch == ']' || ch == '}') && open_.size() != 0) {
      match_[open_[open_.size() - 1]] = at;
      open_.Truncate(open_.size() - 1);
    }
    ++at;
  }
  // A group left open: no declaration.
  if (open_.size() != 0) unbalanced_ = true;
  return true;
}

VariableListing VariableLister::List(std::string_view text) {
  failed_ = false;
  out_.Clear();
  unbalanced_ = false;
  if (!Match(text)) {
    failed_ = true;
    return VariableListing::kNone;
  }
  if (unbalanced_) return VariableListing::kNone;
  const std::size_t n = text.size();
  // A semicolon in it (an old-style header's text that a reading kept
  // whole) ends a declaration: such a text declares nothing.
  for (std::size_t at = 0; at < n;) {
    if (OpensLiteral(text, at)) {
      at = LiteralEnd(text, at);
    } else if (text[at++] == ';') {
      return VariableListing::kNone;
    }
  }
  // The declarators: where each begins, where its initializer does, where it ends.
  segments_.Clear();
  std::size_t start = 0, initializer = n;
  for (std::size_t at = 0; at <= n;) {
    if (at == n || text[at] == ',') {
      const std::size_t bounds[3] = {start, initializer < at ? initializer : at, at};
      if (!segments_.Append(bounds, 3)) {
        failed_ = true;
        return VariableListing::kNone;
      }
      start = at + 1;
      initializer = n;
      ++at;
      continue;
    }
    const char ch = text[at];
    if (OpensLiteral(text, at)) {
      at = LiteralEnd(text, at);
    } else if (ch == '(' || ch == '[' || ch == '{') {
      at = match_[at] < n ? match_[at] + 1 : n;
    } else {
      if (ch == '=' && initializer == n) initializer = at;
      ++at;
    }
  }
  const std::size_t count = segments_.size() / 3;

  // Braces inside a declarator's parentheses or brackets: no declaration.
  for (std::size_t s = 0; s < count; ++s) {
    int depth = 0;
    for (std::size_t at = segments_[3 * s]; at < segments_[3 * s + 1];) {
      const char ch = text[at];
      if (OpensLiteral(text, at)) {
        at = LiteralEnd(text, at);
        continue;
      }
      if (ch == '(' || ch == '[') ++depth;
      if ((ch == ')' || ch == ']') && depth > 0) --depth;
      if (ch == '{' && depth > 0) return VariableListing::kNone;
      ++at;
    }
  }

  // typedef, static or extern outside the groups of the declarators.
  for (std::size_t s = 0; s < count; ++s) {
    for (std::size_t at = segments_[3 * s]; at < segments_[3 * s + 1];) {
      const char ch = text[at];
      if (OpensLiteral(text, at)) {
        at = LiteralEnd(text, at);
      } else if (ch == '(' || ch == '[' || ch == '{') {
        at = match_[at] < n ? match_[at] + 1 : n;
      } else if (IsWordStart(ch) && (at == 0 || !IsWordChar(text[at - 1]))) {
        const std::size_t end = WordEnd(text, at);
        const std::string_view word = Slice(text, at, end - at);
        if (IsExcludingWord(word) || IsDefinedExcluding(word)) return VariableListing::kNone;
        at = end;
      } else {
        ++at;
      }
    }
  }

  bool objects = false, untagged = false, strange = false;
  for (std::size_t s = 0; s < count && !strange; ++s) {
    const Kind kind = Classify(text, segments_[3 * s], segments_[3 * s + 1], s == 0, untagged, strange);
    if (failed_) return VariableListing::kNone;
    if (kind == Kind::kObject) objects = true;
  }
  if (strange || !objects) return VariableListing::kNone;
  if (untagged) return VariableListing::kUntagged;
  Compose(text, segments_.data(), count);
  if (out_.failed()) {
    failed_ = true;
    return VariableListing::kNone;
  }
  return VariableListing::kListed;
}

// Whether text[from, to), a group's inside after a lone word, holds a
// declarator rather than a macro's arguments: words (a calling convention),
// stars, a name, then groups alone, as in "size_t (WINAPI *handler)(int)".
namespace {
bool LooksLikeDeclarator(std::string_view text, std::size_t from, std::size_t to, const std::size_t* match) {
  std::size_t at = SkipBlanks(text, from, to);
  if (at < to && text[at] == '(') return true;
  while (at < to && IsWordStart(text[at])) at = SkipBlanks(text, WordEnd(text, at), to);
  if (at == to || (text[at] != '*' && text[at] != '^')) return false;
  for (;;) {
    while (at < to && (text[at] == '*' || text[at] == '^' || IsBlank(text[at]))) ++at;
    if (at == to || !IsWordStart(text[at])) return false;
    const std::size_t end = WordEnd(text, at);
    if (!IsTypeWord(Slice(text, at, end - at))) {
      at = end;
      break;
    }
    at = end;
  }
  for (at = SkipBlanks(text, at, to); at < to; at = SkipBlanks(text, at, to)) {
    if (text[at] != '(' && text[at] != '[') return false;
    at = match[at] < to ? match[at] + 1 : to;
  }
  return true;
}
}  // namespace

// What the declarator text[from, to) declares. The first of a declaration
// holds the specifiers too (`needsSpecifier`: a lone word there is a macro,
// not a name). Sets `untagged` for a body of a type without a tag, and
// `strange` for braces that no type opens.
VariableLister::Kind VariableLister::Classify(std::string_view text, std::size_t from, std::size_t to,
                                              bool needsSpecifier, bool& untagged, bool& strange) {
  const std::size_t n = text.size();
  const std::size_t* const match = match_.data();
  auto after = [&](std::size_t open) { return match[open] < n ? match[open] + 1 : n; };
  levels_.Clear();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t name = kNone;  // the word that may be the name
  bool specified = false, pointer = false;
  std::size_t at = from;
  // The name is found with nothing after it at its level: what applies to
  // it is the first suffix met on the way out, or a pointer.
  auto outward = [&]() {
    if (pointer) return Kind::kObject;
    for (std::size_t l = levels_.size(); l != 0; --l) {
      const Level& level = levels_[l - 1];
      std::size_t next = SkipBlanks(text, level.after, level.end);
      while (next < level.end && IsWordStart(text[next]) && IsNeutral(Slice(text, next, WordEnd(text, next) - next))) {
        next = SkipBlanks(text, WordEnd(text, next), level.end);
        if (next < level.end && text[next] == '(') next = SkipBlanks(text, after(next), level.end);
      }
      if (next < level.end && text[next] == '(') return Kind::kFunction;
      if (next < level.end && text[next] == '[') return Kind::kObject;
      if (level.pointer) return Kind::kObject;
    }
    return Kind::kObject;
  };
  for (;;) {
    at = SkipBlanks(text, at, to);
    if (at >= to) break;
    const char ch = text[at];
    if (IsWordStart(ch)) {
      const std::size_t end = WordEnd(text, at);
      const std::string_view word = Slice(text, at, end - at);
      std::size_t next = SkipBlanks(text, end, to);
      if (IsNeutral(word)) {
        at = next < to && text[next] == '(' ? after(next) : end;
      } else if (IsTagWord(word)) {
        specified = true;
        name = kNone;
        bool tagged = false;
        for (;;) {
          if (next < to && text[next] == '[' && next + 1 < to && text[next + 1] == '[') {
            next = SkipBlanks(text, after(next), to);
          } else if (next < to && IsWordStart(text[next])) {
            const std::size_t wordEnd = WordEnd(text, next);
            const std::string_view tag = Slice(text, next, wordEnd - next);
            if (IsNeutral(tag)) {
              next = SkipBlanks(text, wordEnd, to);
              if (next < to && text[next] == '(') next = SkipBlanks(text, after(next), to);
            } else if (!tagged && !IsTypeWord(tag)) {
              tagged = true;
              next = SkipBlanks(text, wordEnd, to);
            } else {
              break;
            }
          } else {
            break;
          }
        }
        // An enumeration's fixed type: the words up to its body.
        if (word == "enum" && next < to && text[next] == ':') {
          std::size_t body = next + 1;
          while (body < to && text[body] != '{' && text[body] != ',' && text[body] != '=') ++body;
          if (body < to && text[body] == '{') next = body;
        }
        if (next < to && text[next] == '{') {
          if (!tagged) untagged = true;
          next = after(next);
        }
        at = next;
      } else if (IsTypeWord(word)) {
        specified = true;
        name = kNone;
        at = next < to && text[next] == '(' && TakesArguments(word) ? after(next) : end;
      } else {
        if (name != kNone) specified = true;  // the word before names a type
        name = at;
        at = end;
      }
    } else if (ch == '*' || ch == '^' || ch == '&') {
      if (name != kNone) specified = true;
      name = kNone;
      pointer = true;
      ++at;
    } else if (ch == '(') {
      const std::size_t close = after(at);
      const bool named = name != kNone && (specified || !needsSpecifier);
      std::size_t next = SkipBlanks(text, close, to);
      bool grouping;
      if (named) {
        // A name with its type before it, then parameters; a group right after means it was a type.
        grouping = next < to && (text[next] == '(' || text[next] == '[');
      } else if (name == kNone) {
        grouping = true;
      } else {
        grouping = LooksLikeDeclarator(text, at + 1, close == n ? n : close - 1, match);
      }
      if (grouping) {
        if (!levels_.Add(Level{close, to, pointer})) {
          failed_ = true;
          return Kind::kNoName;
        }
        if (name != kNone) specified = true;
        to = close == n ? n : close - 1;
        at = at + 1;
        name = kNone;
        specified = false;
        pointer = false;
        needsSpecifier = false;
        continue;
      }
      // A macro's arguments when more of the declaration follows: a word or a star.
      while (next < to && IsWordStart(text[next]) && IsNeutral(Slice(text, next, WordEnd(text, next) - next))) {
        next = SkipBlanks(text, WordEnd(text, next), to);
        if (next < to && text[next] == '(') next = SkipBlanks(text, after(next), to);
      }
      if (next < to && (IsWordStart(text[next]) || text[next] == '*')) {
        specified = true;
        name = kNone;
        at = close;
        continue;
      }
      return named ? Kind::kFunction : Kind::kNoName;
    } else if (ch == '[') {
      if (Slice(text, at, 2) == "[[") {
        at = after(at);
        continue;
      }
      if (name != kNone && (specified || !needsSpecifier)) return Kind::kObject;
      at = after(at);
    } else if (ch == '{') {
      strange = true;
      return Kind::kNoName;
    } else if (OpensLiteral(text, at)) {
      at = LiteralEnd(text, at);
    } else {
      ++at;
    }
  }
  if (name == kNone || (!specified && needsSpecifier)) return Kind::kNoName;
  return outward();
}

// "extern " and the declarators without their initializers, each type's
// body a blank, blank runs made one; literals as they stand.
void VariableLister::Compose(std::string_view text, const std::size_t* bounds, std::size_t count) {
  const std::size_t n = text.size();
  out_.Append("extern ");
  auto put = [this](char ch) {
    if (ch == ' ' && out_.size() != 0 && out_.data()[out_.size() - 1] == ' ') return;
    out_.Append(ch);
  };
  auto trim = [this] {
    while (out_.size() > 7 && out_.data()[out_.size() - 1] == ' ') out_.Truncate(out_.size() - 1);
  };
  for (std::size_t s = 0; s < count; ++s) {
    const std::size_t begin = bounds[3 * s], end = bounds[3 * s + 1], segmentEnd = bounds[3 * s + 2];
    for (std::size_t at = begin; at < end;) {
      const char ch = text[at];
      if (OpensLiteral(text, at)) {
        const std::size_t literalEnd = LiteralEnd(text, at);
        out_.Append(text.data() + at, literalEnd - at);
        at = literalEnd;
      } else if (ch == '{') {
        put(' ');
        at = match_[at] < n ? match_[at] + 1 : n;
      } else if (ch == '(' || ch == '[') {
        // Copied whole: the blanks in it were made one as it was gathered.
        const std::size_t close = match_[at] < end ? match_[at] + 1 : end;
        out_.Append(text.data() + at, close - at);
        at = close;
      } else {
        put(ch);
        ++at;
      }
    }
    if (end < segmentEnd) trim();
    if (segmentEnd < n) out_.Append(',');
  }
  trim();
}

}  // namespace declex
