/*
 * Answers whether a conditional directive is true, false or unknown, given a list of defined and
 * undefined names. Definitions holds the names; a Decider keeps one flag beside each entry, which
 * Note raises once the text itself defines or undefines that name, so directives have to be passed
 * in text order. Decide splits off the directive's word, answers the name tests by lookup, and
 * hands an #if or #elif line to Expression, which reads tokens and computes in 64 bits in one
 * pass. What it cannot read comes out unknown, not as a guess.
 */
#include "decide.h"

#include "chars.h"

namespace declex {
namespace {

// text[from, from + count), clipped to the text; `from` is within it. Never
// substr, which may throw, and the DLL links no exception runtime.
std::string_view Slice(std::string_view text, std::size_t from, std::size_t count = std::string_view::npos) {
  // `from` may equal the size, which gives an empty view: SplitDirectiveWords does this for
  // "#else". A larger one would wrap the subtraction.
  const std::size_t rest = text.size() - from;
  return std::string_view(text.data() + from, count < rest ? count : rest);
}

bool IsNameStart(char ch) { return IsWordChar(ch) && !IsDigit(ch); }

bool IsName(std::string_view text) {
  if (text.empty() || !IsNameStart(text[0])) return false;
  for (const char ch : text) {
    if (!IsWordChar(ch)) return false;
  }
  return true;
}

// A value in three states: known, or unknown (a name not given).
struct Value {
  // While this is false, the bits keep their default of 0 and IsTrue would answer false, so test
  // `known` before reading the value.
  bool known = false;
  PreprocessorValue value;
};

Value Known(std::uint64_t bits, bool isUnsigned = false) { return {true, {bits, isUnsigned}}; }
Value Truth(bool truth) { return Known(truth ? 1 : 0); }
bool IsTrue(const Value& value) { return value.value.bits != 0; }

enum class Operator {
  kNone,
  kOpenParen,
  kCloseParen,
  kNot,
  kTilde,
  kStar,
  kSlash,
  kPercent,
  kPlus,
  kMinus,
  kShiftLeft,
  kShiftRight,
  kLess,
  kGreater,
  kLessEqual,
  kGreaterEqual,
  kEqual,
  kNotEqual,
  kBitAnd,
  kBitXor,
  kBitOr,
  kAnd,
  kOr,
  kQuestion,
  kColon,
  kComma,
};

struct Spelling {
  const char* text;
  Operator op;
};

// Longest first, so that "<=" is not read as "<".
constexpr Spelling kSpellings[] = {
    {"<<", Operator::kShiftLeft}, {">>", Operator::kShiftRight}, {"<=", Operator::kLessEqual},
    {">=", Operator::kGreaterEqual}, {"==", Operator::kEqual},   {"!=", Operator::kNotEqual},
    {"&&", Operator::kAnd},       {"||", Operator::kOr},          {"(", Operator::kOpenParen},
    {")", Operator::kCloseParen}, {"!", Operator::kNot},          {"~", Operator::kTilde},
    {"*", Operator::kStar},       {"/", Operator::kSlash},        {"%", Operator::kPercent},
    {"+", Operator::kPlus},       {"-", Operator::kMinus},        {"<", Operator::kLess},
    {">", Operator::kGreater},    {"&", Operator::kBitAnd},       {"^", Operator::kBitXor},
    {"|", Operator::kBitOr},      {"?", Operator::kQuestion},     {":", Operator::kColon},
    {",", Operator::kComma},
};

// The binary operators by precedence, loosest first; 0 for none. The
// comma, the shifts and the bitwise ones are read, but give an unknown.
int PrecedenceOf(Operator op) {
  // A higher number binds tighter. Binary stops at 0, the answer for parentheses, "?", ":" and the
  // operators that are only unary.
  switch (op) {
    case Operator::kComma: return 1;
    case Operator::kOr: return 3;
    case Operator::kAnd: return 4;
    case Operator::kBitOr: return 5;
    case Operator::kBitXor: return 6;
    case Operator::kBitAnd: return 7;
    case Operator::kEqual:
    case Operator::kNotEqual: return 8;
    case Operator::kLess:
    case Operator::kGreater:
    case Operator::kLessEqual:
    case Operator::kGreaterEqual: return 9;
    case Operator::kShiftLeft:
    case Operator::kShiftRight: return 10;
    case Operator::kPlus:
    case Operator::kMinus: return 11;
    case Operator::kStar:
    case Operator::kSlash:
    case Operator::kPercent: return 12;
    default: return 0;
  }
}
// Lies between the comma and "||". Ternary starts Binary one above it, at 3, so a comma is never
// taken as a binary operator there: it is left over, and the expression ends unknown.
constexpr int kTernaryPrecedence = 2;

// Both known, the usual conversions: unsigned when either is.
Value Arithmetic(Operator op, const Value& left, const Value& right) {
  if (!left.known || !right.known) return {};
  // One unsigned operand makes the whole operation unsigned: -1 < 0u compares 18446744073709551615
  // with 0 and is false.
  const bool isUnsigned = left.value.isUnsigned || right.value.isUnsigned;
  const std::uint64_t a = left.value.bits;
  const std::uint64_t b = right.value.bits;
  const auto sa = static_cast<std::int64_t>(a);
  const auto sb = static_cast<std::int64_t>(b);
  std::int64_t signedResult = 0;
  switch (op) {
    case Operator::kPlus:
      if (isUnsigned) return Known(a + b, true);
      // Signed overflow is undefined in C++, so the built-in does the sum and reports whether it
      // fitted: INT64_MAX + 1 is unknown. Unsigned sums wrap instead, as the language defines.
      if (__builtin_add_overflow(sa, sb, &signedResult)) return {};
      return Known(static_cast<std::uint64_t>(signedResult));
    case Operator::kMinus:
      if (isUnsigned) return Known(a - b, true);
      if (__builtin_sub_overflow(sa, sb, &signedResult)) return {};
      return Known(static_cast<std::uint64_t>(signedResult));
    case Operator::kStar:
      if (isUnsigned) return Known(a * b, true);
      if (__builtin_mul_overflow(sa, sb, &signedResult)) return {};
      return Known(static_cast<std::uint64_t>(signedResult));
    case Operator::kSlash:
    case Operator::kPercent:
      // Division by zero is the preprocessor's error: nothing is decided.
      if (b == 0) return {};
      if (isUnsigned) return Known(op == Operator::kSlash ? a / b : a % b, true);
      // The quotient would be one more than INT64_MAX. C++ leaves this division undefined, and
      // some processors trap on it; the remainder shares the case.
      if (sa == INT64_MIN && sb == -1) return {};
      return Known(static_cast<std::uint64_t>(op == Operator::kSlash ? sa / sb : sa % sb));
    case Operator::kLess: return Truth(isUnsigned ? a < b : sa < sb);
    case Operator::kGreater: return Truth(isUnsigned ? a > b : sa > sb);
    case Operator::kLessEqual: return Truth(isUnsigned ? a <= b : sa <= sb);
    case Operator::kGreaterEqual: return Truth(isUnsigned ? a >= b : sa >= sb);
    // Comparing the bits serves both kinds, since converting between signed and unsigned keeps all
    // 64 of them.
    case Operator::kEqual: return Truth(a == b);
    case Operator::kNotEqual: return Truth(a != b);
    default: return {};
  }
}

// A #if expression over a normalised line, read by precedence climbing.
// Its nesting is capped, so that no text decides the depth of the calls:
// an expression nested deeper decides nothing.
class Expression {
 public:
  // Loads the first token, because the reading methods expect their first token in kind_ already
  // and leave there the one after what they read. The text, definitions and flags are held by view
  // or reference and must outlive the object.
  Expression(std::string_view text, const Definitions& definitions, const Vector<unsigned char>& changed)
      : text_(text), definitions_(definitions), changed_(changed) {
    Advance();
  }

  // Unknown when the expression is not one the evaluator reads whole.
  Value Evaluate() {
    const Value value = Ternary();
    // Tokens left over mean the line was not read whole: "1 2" stops after the 1 and is unknown,
    // not true. bad_ is never lowered, so an error deep in the nested calls is still seen here.
    if (bad_ || kind_ != Kind::kEnd) return {};
    return value;
  }

 private:
  // kOpaque is an operand without a value, so 0 && 'x' is still false. kBad is text that fits no
  // token, and it makes the whole expression unknown.
  enum class Kind { kEnd, kNumber, kName, kOperator, kOpaque, kBad };
  // Ternary and Unary each count one, so a pair of parentheses costs two: 99 pairs around a number
  // pass, 100 are refused. Binary needs no count, since each call to itself raises `lowest`, which
  // ends at 13.
  static constexpr int kMostNesting = 200;

  // Replaces the current token: sets kind_ and, to go with it, number_, name_ or op_. A caller
  // that still needs the old name_ must copy or use it first.
  void Advance() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    if (at_ == text_.size()) {
      kind_ = Kind::kEnd;
      return;
    }
    const char ch = text_[at_];
    const std::size_t start = at_;
    if (IsDigit(ch) || (ch == '.' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1]))) {
      // A preprocessing number: word characters, dots, and signs after an exponent.
      ++at_;
      while (at_ < text_.size()) {
        const char next = text_[at_];
        // The whole run is taken before it is judged, as C does: 0xE+1 is one token and no sum,
        // and ParseIntegerLiteral turns it down. 1.5 ends as kBad in the same way.
        if ((next == '+' || next == '-') &&
            (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E' || text_[at_ - 1] == 'p' || text_[at_ - 1] == 'P')) {
          ++at_;
        } else if (IsWordChar(next) || next == '.') {
          ++at_;
        } else {
          break;
        }
      }
      kind_ = ParseIntegerLiteral(Slice(text_, start, at_ - start), number_) ? Kind::kNumber : Kind::kBad;
      return;
    }
    if (IsNameStart(ch)) {
      while (at_ < text_.size() && IsWordChar(text_[at_])) ++at_;
      name_ = Slice(text_, start, at_ - start);
      // A prefixed character or string literal (L'x', u8"s").
      if (at_ < text_.size() && (text_[at_] == '\'' || text_[at_] == '"') &&
          (name_ == "L" || name_ == "u" || name_ == "U" || name_ == "u8")) {
        // at_ is on the quote, where SkipQuoted expects it; the prefix is dropped, since the
        // literal has no known value anyway.
        SkipQuoted();
        return;
      }
      kind_ = Kind::kName;
      return;
    }
    if (ch == '\'' || ch == '"') {
      SkipQuoted();
      return;
    }
    for (const Spelling& spelling : kSpellings) {
      const std::string_view spelled = spelling.text;
      // Slice clips at the end of the text, so a final "<" is compared as one character and does
      // not match "<<".
      if (Slice(text_, at_, spelled.size()) == spelled) {
        at_ += spelled.size();
        kind_ = Kind::kOperator;
        op_ = spelling.op;
        return;
      }
    }
    kind_ = Kind::kBad;
  }

  // A character or string literal: an operand of no known value.
  void SkipQuoted() {
    // A backslash steps over two characters, so '\'' does not end at its escaped quote. One at the
    // very end carries at_ past the text, hence the >= below; that is kBad, and no method advances
    // from a kBad token.
    const char quote = text_[at_++];
    while (at_ < text_.size() && text_[at_] != quote) at_ += text_[at_] == '\\' ? std::size_t{2} : std::size_t{1};
    if (at_ >= text_.size()) {
      kind_ = Kind::kBad;
      return;
    }
    ++at_;
    kind_ = Kind::kOpaque;
  }

  bool IsOperator(Operator op) const { return kind_ == Kind::kOperator && op_ == op; }

  bool Expect(Operator op) {
    if (!IsOperator(op)) {
      bad_ = true;
      return false;
    }
    Advance();
    return true;
  }

  Value Ternary() {
    if (++nesting_ > kMostNesting) {
      bad_ = true;
      return {};
    }
    const Value condition = Binary(kTernaryPrecedence + 1);
    Value result = condition;
    if (IsOperator(Operator::kQuestion)) {
      Advance();
      // Both arms are read whatever the condition says, because their tokens have to be consumed.
      // Calling Ternary for the last arm groups a ? b : c ? d : e to the right.
      const Value whenTrue = Ternary();
      if (!Expect(Operator::kColon)) return {};
      const Value whenFalse = Ternary();
      if (!condition.known) {
        result = {};
      } else {
        result = IsTrue(condition) ? whenTrue : whenFalse;
        // The type is that of both operands, converted.
        const Value& other = IsTrue(condition) ? whenFalse : whenTrue;
        // The arm not chosen still counts for the type: 1 ? -1 : 0u is 18446744073709551615. When
        // that arm is unknown so is the type, which is why 1 ? 2 : X decides nothing.
        if (result.known && other.known && other.value.isUnsigned) result.value.isUnsigned = true;
        if (result.known && !other.known) result = {};
      }
    }
    // The returns on an error skip this, which does not matter: bad_ is set by then and the result
    // is dropped.
    --nesting_;
    return result;
  }

  // Takes operators of precedence `lowest` or tighter. In 1 + 2 * 3, the "+" is 11, so Binary(12)
  // reads 2 * 3 as 6 and the sum is 7. In 8 - 3 - 2, Binary(12) returns 3 at the second minus, so
  // the loop computes 5, then 3: equal precedences group to the left.
  Value Binary(int lowest) {
    Value left = Unary();
    for (;;) {
      if (kind_ != Kind::kOperator) return left;
      const Operator op = op_;
      const int precedence = PrecedenceOf(op);
      if (precedence == 0 || precedence < lowest) return left;
      Advance();
      const Value right = Binary(precedence + 1);
      if (bad_) return {};
      // "&&" and "||" are settled here because Arithmetic answers unknown as soon as one operand
      // is. So X && 0 is false, and so is 0 && 1 / 0.
      switch (op) {
        case Operator::kAnd:
          // False when either side is, whatever the other.
          if ((left.known && !IsTrue(left)) || (right.known && !IsTrue(right))) {
            left = Truth(false);
          } else {
            left = left.known && right.known ? Truth(true) : Value{};
          }
          break;
        case Operator::kOr:
          if ((left.known && IsTrue(left)) || (right.known && IsTrue(right))) {
            left = Truth(true);
          } else {
            left = left.known && right.known ? Truth(false) : Value{};
          }
          break;
        default:
          left = Arithmetic(op, left, right);
          break;
      }
    }
  }

  Value Unary() {
    if (++nesting_ > kMostNesting) {
      bad_ = true;
      return {};
    }
    Value result;
    // "~" is read, but no branch below computes it, so its result stays unknown. So does the
    // negation of INT64_MIN, which has no signed counterpart.
    if (kind_ == Kind::kOperator &&
        (op_ == Operator::kNot || op_ == Operator::kMinus || op_ == Operator::kPlus || op_ == Operator::kTilde)) {
      const Operator op = op_;
      Advance();
      const Value operand = Unary();
      if (operand.known) {
        if (op == Operator::kNot) {
          result = Truth(!IsTrue(operand));
        } else if (op == Operator::kPlus) {
          result = operand;
        } else if (op == Operator::kMinus) {
          if (operand.value.isUnsigned) {
            result = Known(0 - operand.value.bits, true);
          } else if (operand.value.bits != static_cast<std::uint64_t>(INT64_MIN)) {
            result = Known(0 - operand.value.bits);
          }
        }
      }
    } else {
      result = Primary();
    }
    --nesting_;
    return result;
  }

  Value Primary() {
    switch (kind_) {
      case Kind::kNumber: {
        const PreprocessorValue number = number_;
        Advance();
        return {true, number};
      }
      case Kind::kOpaque:
        Advance();
        return {};
      case Kind::kName:
        return Name();
      case Kind::kOperator:
        if (op_ == Operator::kOpenParen) {
          Advance();
          const Value inner = Ternary();
          // A missing parenthesis sets bad_, and Evaluate then discards whatever value is returned
          // from here.
          Expect(Operator::kCloseParen);
          return inner;
        }
        bad_ = true;
        return {};
      default:
        bad_ = true;
        return {};
    }
  }

  // The entry of a given name that the text has not changed, or -1.
  std::ptrdiff_t Given(std::string_view name) const {
    // An entry and its flag share one index. A name not given and a name changed by the text both
    // come back as -1, which Name turns into unknown, never into 0 or "not defined".
    const std::ptrdiff_t entry = definitions_.Find(name);
    if (entry < 0 || changed_[static_cast<std::size_t>(entry)] != 0) return -1;
    return entry;
  }

  Value Name() {
    // Kept because Advance may overwrite name_. The view stays good, as it points into the text.
    const std::string_view name = name_;
    Advance();
    if (name == "defined") {
      const bool parenthesised = IsOperator(Operator::kOpenParen);
      if (parenthesised) Advance();
      if (kind_ != Kind::kName) {
        bad_ = true;
        return {};
      }
      // Looked up before Advance replaces name_. Only the name counts, not its value: one given as
      // 0 is still defined.
      const std::ptrdiff_t entry = Given(name_);
      Advance();
      if (parenthesised && !Expect(Operator::kCloseParen)) return {};
      if (entry < 0) return {};
      return Truth(definitions_[static_cast<std::size_t>(entry)].defined);
    }
    // A call of a function-like macro, or an operator such as __has_include:
    // its arguments are stepped over, its value unknown.
    // They are read as characters: __has_include(<a.h>) holds no tokens.
    if (IsOperator(Operator::kOpenParen)) {
      // The opening parenthesis is the current token, so at_ is already past it and the count
      // starts at 1. For F(a(b)) it goes 1, 2, 1, 0, and Advance then loads what follows the call.
      std::size_t depth = 1;
      while (at_ < text_.size() && depth > 0) {
        const char ch = text_[at_++];
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
      }
      if (depth > 0) {
        bad_ = true;
        return {};
      }
      Advance();
      return {};
    }
    const std::ptrdiff_t entry = Given(name);
    if (entry < 0) return {};
    const Definitions::Entry& given = definitions_[static_cast<std::size_t>(entry)];
    // An undefined name is 0 in an expression.
    return given.defined ? Value{true, given.value} : Known(0);
  }

  std::string_view text_;
  std::size_t at_ = 0;
  const Definitions& definitions_;
  const Vector<unsigned char>& changed_;
  Kind kind_ = Kind::kEnd;
  Operator op_ = Operator::kNone;
  std::string_view name_;
  PreprocessorValue number_;
  int nesting_ = 0;
  bool bad_ = false;
};

Decision DecisionOf(const Value& value) {
  if (!value.known) return Decision::kUnknown;
  return IsTrue(value) ? Decision::kTrue : Decision::kFalse;
}

// Unknown stays unknown, so an #ifndef of a name not given is not taken as true.
Decision Negated(Decision decision) {
  switch (decision) {
    case Decision::kTrue: return Decision::kFalse;
    case Decision::kFalse: return Decision::kTrue;
    default: return Decision::kUnknown;
  }
}

}  // namespace

// Writes `value` only on success. A leading 0 without x or b selects octal: 010 is 8, 08 is
// refused, and a plain 0 is an octal zero.
bool ParseIntegerLiteral(std::string_view text, PreprocessorValue& value) {
  std::size_t at = 0;
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    base = 2;
    at = 2;
  } else if (!text.empty() && text[0] == '0') {
    base = 8;
  }
  const std::size_t digitsStart = at;
  std::uint64_t bits = 0;
  bool tooLarge = false;
  for (; at < text.size(); ++at) {
    const char ch = text[at];
    unsigned digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<unsigned>(ch - '0');
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      digit = static_cast<unsigned>(ch - 'a' + 10);
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      digit = static_cast<unsigned>(ch - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) return false;
    // Tested before the multiplication, which could wrap. In decimal, after 1844674407370955161 a
    // further digit 5 still fits in 64 bits and a 6 does not.
    if (bits > (UINT64_MAX - digit) / base) tooLarge = true;
    bits = bits * base + digit;
  }
  // Empty text and a bare "0x" or "0b" have no digits and are refused here.
  if (at == digitsStart || tooLarge) return false;
  // The suffixes: u, l or ll in either order and case (not lL).
  bool isUnsigned = false;
  int longs = 0;
  while (at < text.size()) {
    const char ch = text[at];
    if ((ch == 'u' || ch == 'U') && !isUnsigned) {
      isUnsigned = true;
      ++at;
    } else if ((ch == 'l' || ch == 'L') && longs == 0) {
      // Takes both letters of "ll" or "LL" at once. In "lL" the letters differ, so longs becomes 1
      // and the next round refuses the second one.
      longs = at + 1 < text.size() && text[at + 1] == ch ? 2 : 1;
      at += static_cast<std::size_t>(longs);
    } else {
      return false;
    }
  }
  // A literal too large to be signed has an unsigned type (or, decimal, none).
  if (bits > static_cast<std::uint64_t>(INT64_MAX)) {
    // 0xFFFFFFFFFFFFFFFF becomes unsigned without a suffix, while 18446744073709551615 is accepted
    // only with a u.
    if (base == 10 && !isUnsigned) return false;
    isUnsigned = true;
  }
  value = {bits, isUnsigned};
  return true;
}

// A repeated name is changed in place, so each name has one entry and keeps its index, which the
// flags of a Decider rely on.
bool Definitions::Set(std::string_view name, bool defined, PreprocessorValue value) {
  const std::ptrdiff_t found = Find(name);
  if (found >= 0) {
    Entry& entry = entries_[static_cast<std::size_t>(found)];
    entry.defined = defined;
    entry.value = value;
    return true;
  }
  // The offset is taken before the append, so it is where the name will begin. Unlike a pointer,
  // it still holds when names_ moves its bytes to grow.
  const Entry entry = {names_.size(), name.size(), defined, value};
  names_.Append(name);
  // The entry is added only once its bytes are stored. names_ keeps its failure, so later new
  // names are refused too.
  return !names_.failed() && entries_.Add(entry);
}

bool Definitions::Define(std::string_view name, PreprocessorValue value) { return Set(name, true, value); }

bool Definitions::Undefine(std::string_view name) { return Set(name, false, {}); }

std::ptrdiff_t Definitions::Find(std::string_view name) const {
  const std::string_view names = names_.view();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (Slice(names, entries_[i].offset, entries_[i].length) == name) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Both parts are views into `directive` and must not outlive its text. The word ends at the first
// character that is no word character, so "#if(A)" gives "if" and "(A)".
DirectiveWords SplitDirectiveWords(std::string_view directive) {
  std::size_t at = 0;
  if (at < directive.size() && directive[at] == '#') ++at;
  while (at < directive.size() && IsBlank(directive[at])) ++at;
  const std::size_t start = at;
  while (at < directive.size() && IsWordChar(directive[at])) ++at;
  return {Slice(directive, start, at - start), TrimBlanks(Slice(directive, at))};
}

// A Fill that fails leaves the vector failed.
Decider::Decider(const Definitions& definitions) : definitions_(definitions) { changed_.Fill(definitions.size(), 0); }

// Call it only while failed() is false and with no names added since construction, as the flags
// are indexed without a size test. The answer covers this directive's own condition; earlier
// branches of its group play no part.
Decision Decider::Decide(std::string_view directive) const {
  const DirectiveWords words = SplitDirectiveWords(directive);
  const std::string_view word = words.word;
  if (word == "else") return Decision::kTrue;
  if (word == "ifdef" || word == "ifndef" || word == "elifdef" || word == "elifndef") {
    // The name alone: anything after it is not a line this reads.
    if (!IsName(words.rest)) return Decision::kUnknown;
    const std::ptrdiff_t entry = definitions_.Find(words.rest);
    if (entry < 0 || changed_[static_cast<std::size_t>(entry)] != 0) return Decision::kUnknown;
    const Decision defined = definitions_[static_cast<std::size_t>(entry)].defined ? Decision::kTrue : Decision::kFalse;
    return word == "ifdef" || word == "elifdef" ? defined : Negated(defined);
  }
  if (word == "if" || word == "elif") {
    if (words.rest.empty()) return Decision::kUnknown;
    Expression expression(words.rest, definitions_, changed_);
    return DecisionOf(expression.Evaluate());
  }
  return Decision::kUnknown;
}

void Decider::Note(std::string_view directive) {
  const DirectiveWords words = SplitDirectiveWords(directive);
  if (words.word != "define" && words.word != "undef") return;
  std::size_t end = 0;
  while (end < words.rest.size() && IsWordChar(words.rest[end])) ++end;
  // The name ends at the first character that cannot be in one, so "#define F(x) 1" looks up F.
  // The rest is not read: even a definition with the value already given raises the flag, and
  // nothing lowers it again.
  const std::ptrdiff_t entry = definitions_.Find(Slice(words.rest, 0, end));
  if (entry >= 0 && static_cast<std::size_t>(entry) < changed_.size()) changed_[static_cast<std::size_t>(entry)] = 1;
}

}  // namespace declex
