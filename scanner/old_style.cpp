// An old-style header is seen only as the declaration texts that its
// semicolons end: the first is HEAD(LIST)FIRST, HEAD without parenthesis or
// "=" and ending with an identifier, LIST identifiers and commas, FIRST the
// first parameter declaration; every later text, up to the brace, is one
// more declaration. Each declaration is read as it comes, so that what is
// kept stays as small as the prototype.
#include "old_style.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "chars.h"
#include "memory.h"

namespace declex {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// substr without its exception: the scanner's core never throws.
std::string_view Slice(std::string_view text, std::size_t at, std::size_t count = kNone) {
  if (at > text.size()) at = text.size();
  return std::string_view(text.data() + at, std::min(count, text.size() - at));
}

// The end of the run of word characters that starts at `at`.
std::size_t WordEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && IsWordChar(text[at])) ++at;
  return at;
}

// The declaration text holds its literals as they stand. Calls `piece` with
// each run of `text` outside literals and each literal whole (true), in
// order; a single quote after a run of word characters and separators that
// begins with a digit is a digit separator, not a literal, as the scanner
// reads it.
template <typename Visit>
void ForEachPiece(std::string_view text, Visit piece) {
  std::size_t start = 0;
  bool digitRun = false;  // in a run of word characters and separators that begins with a digit
  for (std::size_t at = 0; at < text.size();) {
    const char ch = text[at];
    if (IsWordChar(ch)) {
      if (at == 0 || !(IsWordChar(text[at - 1]) || (digitRun && text[at - 1] == '\''))) digitRun = IsDigit(ch);
      ++at;
      continue;
    }
    if ((ch != '"' && ch != '\'') || (ch == '\'' && digitRun)) {
      if (ch != '\'') digitRun = false;
      ++at;
      continue;
    }
    digitRun = false;
    if (at > start) piece(Slice(text, start, at - start), false);
    std::size_t end = at + 1;
    for (bool escaped = false; end < text.size(); ++end) {
      if (escaped) {
        escaped = false;
      } else if (text[end] == '\\') {
        escaped = true;
      } else if (text[end] == ch) {
        ++end;
        break;
      }
    }
    piece(Slice(text, at, end - at), true);
    at = start = end;
  }
  if (start < text.size()) piece(Slice(text, start), false);
}

// Whether `text` holds a literal.
bool HoldsLiteral(std::string_view text) {
  bool holds = false;
  ForEachPiece(text, [&](std::string_view, bool literal) { holds = holds || literal; });
  return holds;
}

// Whether `text` holds one of `chars` outside its literals.
bool HoldsOutsideLiterals(std::string_view text, std::string_view chars) {
  bool holds = false;
  ForEachPiece(text, [&](std::string_view piece, bool literal) {
    if (!literal && piece.find_first_of(chars) != kNone) holds = true;
  });
  return holds;
}

// Calls `name` with each comma-separated piece of `list`, blanks trimmed.
template <typename Visit>
void ForEachListName(std::string_view list, Visit name) {
  for (;;) {
    const std::size_t comma = list.find(',');
    name(TrimBlanks(Slice(list, 0, comma)));
    if (comma == kNone) return;
    list.remove_prefix(comma + 1);
  }
}

// Where a declaration's base type ends: at the first star or parenthesis
// outside brackets, or else at its last identifier outside brackets.
std::size_t BaseTypeEnd(std::string_view piece) {
  int brackets = 0;
  std::size_t lastIdentifier = kNone;
  for (std::size_t at = 0; at < piece.size();) {
    const char ch = piece[at];
    if (IsWordChar(ch)) {
      const std::size_t end = WordEnd(piece, at);
      if (brackets == 0 && !IsDigit(ch)) lastIdentifier = at;
      at = end;
      continue;
    }
    if (ch == '[') {
      ++brackets;
    } else if (ch == ']') {
      if (brackets > 0) --brackets;
    } else if (brackets == 0 && (ch == '*' || ch == '(')) {
      return at;
    }
    ++at;
  }
  return lastIdentifier == kNone ? piece.size() : lastIdentifier;
}

// The name a declarator declares: its last identifier outside brackets and
// outside parameter lists. A parenthesis that follows an identifier or a
// closing parenthesis opens a parameter list; any other one only groups.
std::string_view DeclaredName(std::string_view declarator) {
  enum class Before { kOther, kIdentifier, kClose } before = Before::kOther;
  int brackets = 0;
  int parentheses = 0;
  int listDepth = 0;  // the depth of the outermost open parameter list, 0 for none
  std::string_view name;
  for (std::size_t at = 0; at < declarator.size();) {
    const char ch = declarator[at];
    if (IsWordChar(ch)) {
      const std::size_t end = WordEnd(declarator, at);
      const bool identifier = !IsDigit(ch);
      if (identifier && brackets == 0 && listDepth == 0) name = Slice(declarator, at, end - at);
      before = identifier ? Before::kIdentifier : Before::kOther;
      at = end;
      continue;
    }
    ++at;
    if (IsBlank(ch)) continue;
    switch (ch) {
      case '[':
        ++brackets;
        break;
      case ']':
        if (brackets > 0) --brackets;
        break;
      case '(':
        ++parentheses;
        if (listDepth == 0 && before != Before::kOther) listDepth = parentheses;
        break;
      case ')':
        if (parentheses > 0) {
          if (parentheses == listDepth) listDepth = 0;
          --parentheses;
        }
        break;
      default:
        break;
    }
    before = ch == ')' ? Before::kClose : Before::kOther;
  }
  return name;
}

// The type that a parameter of `baseType` has after the default argument
// promotions, when it is not its own: "int" for the narrow integer types and
// for no type at all, "double" for float; empty otherwise.
std::string_view PromotedType(std::string_view baseType) {
  std::string_view words[4];
  std::size_t count = 0;
  for (std::size_t at = 0; at < baseType.size();) {
    if (!IsWordChar(baseType[at])) {
      ++at;
      continue;
    }
    const std::size_t end = WordEnd(baseType, at);
    const std::string_view word = Slice(baseType, at, end - at);
    at = end;
    if (word == "const" || word == "volatile" || word == "register") continue;
    if (count == 4) return {};
    words[count++] = word;
  }
  if (count == 0) return "int";
  // Each narrow type's words, which may come in any order.
  static constexpr std::string_view kNarrow[][3] = {
      {"char"}, {"char", "signed"}, {"char", "unsigned"}, {"short"}, {"int", "short"},
      {"short", "signed"}, {"int", "short", "signed"}, {"short", "unsigned"}, {"int", "short", "unsigned"},
      {"_Bool"},
  };
  for (const auto& narrow : kNarrow) {
    std::size_t length = 0;
    while (length < 3 && !narrow[length].empty()) ++length;
    if (length == count && std::is_permutation(words, words + count, narrow)) return "int";
  }
  if (count == 1 && words[0] == "float") return "double";
  return {};
}

// Appends `text` with every blank run made one blank, and no blank at
// `start` or after a blank.
void AppendWithBlanks(ByteBlock& out, std::size_t start, std::string_view text) {
  ForEachPiece(text, [&](std::string_view piece, bool literal) {
    if (literal) {
      out.Append(piece);
      return;
    }
    for (const char ch : piece) {
      if (!IsBlank(ch)) {
        out.Append(ch);
      } else if (out.size() > start && out.data()[out.size() - 1] != ' ') {
        out.Append(' ');
      }
    }
  });
}

}  // namespace

// `open` is the position of the text's first opening parenthesis, if any.
void OldStyleHeader::OnCandidate(std::string_view text, std::size_t open) {
  if (!Have()) {
    pending_ = false;
    takeFailed_ = true;
    return;
  }
  if (Recognise(text, open)) return;
  if (pending_) Declare(text);
}

// Nothing changes unless the whole text has the shape, so that a text which
// only begins like a header is taken for a declaration. The list and what
// follows it come first: a prototype or a call fails within a few characters.
bool OldStyleHeader::Recognise(std::string_view text, std::size_t open) {
  if (open == kNone) return false;
  std::size_t close = open + 1;
  for (bool nameDone = false;; ++close) {
    if (close == text.size()) return false;
    const char ch = text[close];
    if (IsBlank(ch)) continue;
    if (ch == ',' || ch == ')') {
      if (!nameDone) return false;
      if (ch == ')') break;
      nameDone = false;
      continue;
    }
    if (nameDone || IsDigit(ch) || !IsWordChar(ch)) return false;
    close = WordEnd(text, close) - 1;
    nameDone = true;
  }

  // The first declaration; a parenthesis here would make this a call or a
  // declarator of its own.
  const std::string_view first = TrimBlanks(Slice(text, close + 1));
  if (first.empty() || first.front() == '(') return false;
  if (std::none_of(first.begin(), first.end(), [](char ch) { return IsWordChar(ch); })) return false;

  const std::string_view head = Slice(text, 0, open);
  if (HoldsOutsideLiterals(head, ")=")) return false;
  const std::string_view name = TrimBlanks(head);
  if (name.empty() || !IsWordChar(name.back())) return false;
  std::size_t nameStart = name.size();
  while (nameStart > 0 && IsWordChar(name[nameStart - 1])) --nameStart;
  if (IsDigit(name[nameStart])) return false;

  pending_ = true;
  kept_->head.Clear();
  kept_->head.Append(head);
  kept_->names.Clear();
  kept_->entries.Clear();
  kept_->count = 0;
  ForEachListName(Slice(text, open + 1, close - open - 1), [this](std::string_view piece) { AddName(piece); });
  IndexNames();
  kept_->parameters.Clear();
  Declare(first);
  return true;
}

void OldStyleHeader::AddName(std::string_view name) {
  const Name entry = {kept_->names.size(), kept_->names.size() + name.size(), 0, 0, kNoName};
  kept_->names.Append(name);
  kept_->entries.Append(reinterpret_cast<const char*>(&entry), sizeof entry);
  ++kept_->count;
}

namespace {

std::size_t HashOf(std::string_view name) {
  std::size_t hash = 2166136261u;
  for (char ch : name) hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
  return hash;
}

}  // namespace

// Each spelling's first name in the table; the later ones chained to it, in
// list order.
void OldStyleHeader::IndexNames() {
  kept_->indexSize = 16;
  while (kept_->indexSize < 2 * kept_->count) kept_->indexSize *= 2;
  kept_->index.Clear();
  kept_->index.AppendZeros(kept_->indexSize * sizeof(std::size_t));
  if (kept_->index.failed() || kept_->entries.failed() || kept_->names.failed()) {
    kept_->indexSize = 0;  // the header will not be listed
    return;
  }
  auto* slots = reinterpret_cast<std::size_t*>(kept_->index.data());
  Name* names = Names();
  for (std::size_t i = kept_->count; i-- > 0;) {
    const std::string_view text = NameText(names[i]);
    for (std::size_t slot = HashOf(text) & (kept_->indexSize - 1);; slot = (slot + 1) & (kept_->indexSize - 1)) {
      if (slots[slot] == 0) {
        slots[slot] = i + 1;
        break;
      }
      if (NameText(names[slots[slot] - 1]) == text) {
        names[i].sameNext = slots[slot] - 1;
        slots[slot] = i + 1;
        break;
      }
    }
  }
}

std::size_t OldStyleHeader::FirstNamed(std::string_view name) const {
  if (kept_->indexSize == 0) return kNoName;
  const auto* slots = reinterpret_cast<const std::size_t*>(kept_->index.data());
  const Name* names = Names();
  for (std::size_t slot = HashOf(name) & (kept_->indexSize - 1);; slot = (slot + 1) & (kept_->indexSize - 1)) {
    if (slots[slot] == 0) return kNoName;
    if (NameText(names[slots[slot] - 1]) == name) return slots[slot] - 1;
  }
}

void OldStyleHeader::Declare(std::string_view declarations) {
  // No parameter's declaration holds a literal; a text that does declares
  // none, so that the literal is never cut into a type and a declarator.
  if (HoldsLiteral(declarations)) return;
  std::string_view baseType;
  bool first = true;
  int nesting = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= declarations.size(); ++at) {
    const char ch = at < declarations.size() ? declarations[at] : ',';
    if (ch == '(' || ch == '[') {
      ++nesting;
      continue;
    }
    if (ch == ')' || ch == ']') {
      if (nesting > 0) --nesting;
      continue;
    }
    if (ch != ',' || (nesting > 0 && at < declarations.size())) continue;
    std::string_view declarator = Slice(declarations, start, at - start);
    start = at + 1;
    if (first) {
      const std::size_t end = BaseTypeEnd(declarator);
      baseType = Slice(declarator, 0, end);
      declarator.remove_prefix(end);
      first = false;
    }
    const std::string_view declared = DeclaredName(declarator);
    if (declared.empty()) continue;
    for (std::size_t i = FirstNamed(declared); i != kNoName; i = Names()[i].sameNext) {
      if (Names()[i].parameterEnd != Names()[i].parameterBegin) continue;
      const std::size_t begin = kept_->parameters.size();
      const std::string_view promoted =
          declarator.find_first_of("*[(") == kNone ? PromotedType(baseType) : std::string_view();
      if (!promoted.empty()) {
        kept_->parameters.Append(promoted);
        kept_->parameters.Append(' ');
        kept_->parameters.Append(declared);
      } else {
        AppendWithBlanks(kept_->parameters, begin, baseType);
        AppendWithBlanks(kept_->parameters, begin, " ");
        AppendWithBlanks(kept_->parameters, begin, declarator);
        if (kept_->parameters.size() > begin && kept_->parameters.data()[kept_->parameters.size() - 1] == ' ') {
          kept_->parameters.Truncate(kept_->parameters.size() - 1);
        }
      }
      Names()[i].parameterBegin = begin;
      Names()[i].parameterEnd = kept_->parameters.size();
    }
  }
}

const char* OldStyleHeader::Take() {
  if (!pending_) return nullptr;
  pending_ = false;
  if (kept_ == nullptr) {
    takeFailed_ = true;
    return nullptr;
  }
  // A header that could not be kept whole is not listed at all.
  if (kept_->head.failed() || kept_->names.failed() || kept_->entries.failed() || kept_->indexSize == 0 || kept_->parameters.failed()) {
    takeFailed_ = true;
    return nullptr;
  }
  kept_->prototype.Clear();
  kept_->prototype.Append(kept_->head.view());
  kept_->prototype.Append('(');
  for (std::size_t i = 0; i < kept_->count; ++i) {
    if (i != 0) kept_->prototype.Append(", ");
    const Name& name = Names()[i];
    if (name.parameterEnd == name.parameterBegin) {
      kept_->prototype.Append("int ");
      kept_->prototype.Append(NameText(name));
    } else {
      kept_->prototype.Append(kept_->parameters.data() + name.parameterBegin, name.parameterEnd - name.parameterBegin);
    }
  }
  kept_->prototype.Append(')');
  kept_->prototype.Append('\0');
  if (kept_->prototype.failed()) {
    takeFailed_ = true;
    return nullptr;
  }
  return kept_->prototype.data();
}

OldStyleHeader& OldStyleHeader::operator=(const OldStyleHeader& other) {
  if (this == &other) return *this;
  pending_ = other.pending_;
  takeFailed_ = other.takeFailed_;
  // What a header keeps matters only while one is pending.
  if (other.pending_) {
    if (other.kept_ != nullptr && Have()) {
      *kept_ = *other.kept_;
    } else {
      takeFailed_ = true;
    }
  }
  return *this;
}

OldStyleHeader::~OldStyleHeader() {
  if (kept_ == nullptr) return;
  kept_->~Kept();
  memory::Free(kept_);
}

bool OldStyleHeader::Have() {
  if (kept_ != nullptr) return true;
  void* room = memory::Allocate(sizeof(Kept));
  if (room == nullptr) return false;
  kept_ = new (room) Kept();
  return true;
}

}  // namespace declex
