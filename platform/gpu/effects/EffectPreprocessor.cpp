/*
 * Turns effect source text into one flat list of tokens, with directives obeyed, includes pulled
 * in and macros replaced. Run starts ProcessFile on the source. ProcessFile joins continued lines,
 * blanks comments, then takes one line at a time: Directive gets lines that start with #, and
 * other lines in active groups go through Lex and Expand into the output. An #include calls
 * ProcessFile again, so included tokens land in place. Evaluate expands an #if condition and hands
 * it to ExpressionEvaluator. The macro table, file names and size counters are shared by the whole
 * compile, and a failure stops it at once.
 */
#include "platform/gpu/effects/EffectPreprocessor.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace amv::gpu {

namespace {

// Macro bombs (each macro twice the one before) grow exponentially; stop them early.
constexpr size_t kMaxTokens = 1u << 18;
// Bounds the recursion of Expand, which goes one level deeper both for a macro's replacement and
// for each argument it expands.
constexpr uint32_t kMaxExpansionDepth = 200;
// Bounds the recursion of the expression parser, so that a long run of ( or ! cannot exhaust the
// stack. One pair of parentheses takes two levels, Conditional and then Unary, so 99 nested pairs
// pass and 100 fail.
constexpr uint32_t kMaxExpressionDepth = 200;

// Takes an unsigned char because std::isalpha is undefined for negative values, which a plain char
// above 0x7f can hold. Callers cast first.
bool IsIdentStart(unsigned char c) {
    return std::isalpha(c) != 0 || c == '_';
}
bool IsIdentChar(unsigned char c) {
    return std::isalnum(c) != 0 || c == '_';
}

// Removes backslash-newline pairs; the lost line breaks are added after the joined line so that
// later lines keep their numbers.
std::string Splice(const char* text, size_t size) {
    std::string out;
    out.reserve(size + 1);
    uint32_t pending = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < size && text[i + 1] == '\n') {
            ++i;
            ++pending;
            continue;
        }
        // The same joint with a Windows line end. It must be tested before the carriage return is
        // dropped below, while the backslash and the newline are still two characters apart.
        if (c == '\\' && i + 2 < size && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
            ++pending;
            continue;
        }
        if (c == '\r') {
            continue;
        }
        out.push_back(c);
        if (c == '\n') {
            out.append(pending, '\n');
            pending = 0;
        }
    }
    // A text that ends in a continued line has no newline left to release the pending ones, so
    // they are added here.
    out.append(pending, '\n');
    return out;
}

// Comments become one space (their line breaks stay). Returns the line of an unterminated block
// comment, or 0.
uint32_t StripComments(std::string& text) {
    std::string out;
    out.reserve(text.size());
    uint32_t line = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            // Strings keep their comment-like contents.
            out.push_back(c);
            ++i;
            // Stops at the line break as well as at the quote. A missing quote then spoils only
            // its own line, and Lex reports it if that line is active. The newline itself is left
            // to the main loop, which counts it.
            while (i < text.size() && text[i] != '"' && text[i] != '\n') {
                // Copies the backslash here and the escaped character below, so that \" does not
                // end the string.
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
                    out.push_back(text[i++]);
                }
                out.push_back(text[i++]);
            }
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // Leaves the newline in place; the main loop copies and counts it.
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
            out.push_back(' ');
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const uint32_t start = line;
            i += 2;
            bool closed = false;
            out.push_back(' ');
            while (i < text.size()) {
                if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') {
                    i += 2;
                    closed = true;
                    break;
                }
                if (text[i] == '\n') {
                    // ProcessFile counts lines in the stripped text, so a block comment has to
                    // give back every line break it covered.
                    out.push_back('\n');
                    ++line;
                }
                ++i;
            }
            if (!closed) {
                return start;
            }
            continue;
        }
        if (c == '\n') {
            ++line;
        }
        out.push_back(c);
        ++i;
    }
    text.swap(out);
    return 0;
}

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Lex tries the operators of three characters first, then two, then one, so that <<= is one token
// and not << followed by =.
const char* const kPuncts3[] = {"<<=", ">>="};
const char* const kPuncts2[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "++", "--",
                                "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "::", "##"};
// A character that starts no other token and is missing here, such as @, makes Lex fail.
constexpr const char kPuncts1[] = "{}[]()<>;:,.=+-*/%!~&|^?#";

// Integer expression of #if; identifiers left after expansion read as 0.
class ExpressionEvaluator {
public:
    // Keeps a reference, not a copy, so the token list must outlive the evaluator and stay
    // unchanged while it runs.
    explicit ExpressionEvaluator(const std::vector<EffectToken>& tokens) : m_tokens(tokens) {}

    bool Evaluate(int64_t& value, std::string& error) {
        if (!Conditional(value, 0) || m_error) {
            error = m_message.empty() ? "syntax error in #if expression" : m_message;
            return false;
        }
        // A complete expression can end before the tokens do: "1 2" parses as 1 and is then
        // rejected for the leftover 2.
        if (m_pos != m_tokens.size()) {
            error = "unexpected \"" + m_tokens[m_pos].text + "\" in #if expression";
            return false;
        }
        return true;
    }

private:
    // The kind is compared too, because a string token is stored without its quotes and "(" in
    // quotes would otherwise pass for a parenthesis.
    bool Peek(const char* text) const {
        return m_pos < m_tokens.size() && m_tokens[m_pos].kind == TokenKind::Punct &&
               m_tokens[m_pos].text == text;
    }
    bool Accept(const char* text) {
        if (Peek(text)) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Keeps only the first message. The parser unwinds through callers that may fail again, and
    // the innermost cause, such as a division by zero inside a ?: branch, is the one worth
    // reporting. Returns false so that callers can return it directly.
    bool Fail(const char* message) {
        if (!m_error) {
            m_error = true;
            m_message = message;
        }
        return false;
    }

    // Entry rule of the grammar, used for the whole expression and again inside parentheses. The
    // last part calls Conditional itself, which makes ?: group to the right: a ? b : c ? d : e
    // reads as a ? b : (c ? d : e).
    bool Conditional(int64_t& v, uint32_t depth) {
        if (depth > kMaxExpressionDepth) {
            return Fail("#if expression nested too deeply");
        }
        if (!Binary(v, 0, depth + 1)) {
            return false;
        }
        if (Accept("?")) {
            int64_t a = 0;
            int64_t b = 0;
            if (!Conditional(a, depth + 1) || !Accept(":") || !Conditional(b, depth + 1)) {
                return Fail("bad ?: in #if expression");
            }
            // Both branches have been parsed by now, since their tokens must be consumed whichever
            // value is chosen.
            v = v != 0 ? a : b;
        }
        return true;
    }

    // Returns 1 for the loosest operator, ||, up to 10 for * / %, and 0 for a token that is no
    // binary operator. Rows with fewer than four entries are filled with null pointers, hence the
    // null test.
    static int Precedence(const std::string& op) {
        static const char* const levels[][4] = {{"||"},
                                                {"&&"},
                                                {"|"},
                                                {"^"},
                                                {"&"},
                                                {"==", "!="},
                                                {"<", ">", "<=", ">="},
                                                {"<<", ">>"},
                                                {"+", "-"},
                                                {"*", "/", "%"}};
        for (int level = 0; level < 10; ++level) {
            for (const char* candidate : levels[level]) {
                if (candidate != nullptr && op == candidate) {
                    return level + 1;
                }
            }
        }
        return 0;
    }

    // Precedence climbing: reads one operand, then takes operators that bind tighter than
    // minLevel. In 2 + 3 * 4 the right side of + is read with minLevel 9, and * at level 10 still
    // belongs to it, giving 2 + 12.
    bool Binary(int64_t& v, int minLevel, uint32_t depth) {
        if (!Unary(v, depth)) {
            return false;
        }
        while (m_pos < m_tokens.size() && m_tokens[m_pos].kind == TokenKind::Punct) {
            const std::string op = m_tokens[m_pos].text;
            const int level = Precedence(op);
            // Stopping at an equal level makes operators group to the left: in 10 - 4 - 3 the
            // inner call returns 4 at the second minus, so the result is 6 - 3 = 3. Level 0 ends
            // the loop at tokens such as ) or ? that a caller handles.
            if (level == 0 || level <= minLevel) {
                break;
            }
            ++m_pos;
            int64_t r = 0;
            if (!Binary(r, level, depth + 1)) {
                return false;
            }
            if (!Apply(op, v, r)) {
                return false;
            }
        }
        return true;
    }

    // Stores the result of v op r in v. The final branch takes / and %, the only operators of
    // Precedence not named before it, so a new operator needs its own branch here as well as a
    // level there.
    bool Apply(const std::string& op, int64_t& v, int64_t r) {
        // Unsigned arithmetic for + - * so that overflow wraps instead of being undefined.
        const uint64_t a = static_cast<uint64_t>(v);
        const uint64_t b = static_cast<uint64_t>(r);
        if (op == "||") {
            v = (v != 0 || r != 0) ? 1 : 0;
        } else if (op == "&&") {
            v = (v != 0 && r != 0) ? 1 : 0;
        } else if (op == "|") {
            v = static_cast<int64_t>(a | b);
        } else if (op == "^") {
            v = static_cast<int64_t>(a ^ b);
        } else if (op == "&") {
            v = static_cast<int64_t>(a & b);
        } else if (op == "==") {
            v = v == r ? 1 : 0;
        } else if (op == "!=") {
            v = v != r ? 1 : 0;
        } else if (op == "<") {
            v = v < r ? 1 : 0;
        } else if (op == ">") {
            v = v > r ? 1 : 0;
        } else if (op == "<=") {
            v = v <= r ? 1 : 0;
        } else if (op == ">=") {
            v = v >= r ? 1 : 0;
        } else if (op == "<<" || op == ">>") {
            // Shifting a 64-bit value by a negative count or by 64 and more is undefined in C++,
            // so it is refused.
            if (r < 0 || r > 63) {
                return Fail("shift out of range in #if expression");
            }
            v = op == "<<" ? static_cast<int64_t>(a << r) : (v >> r);
        } else if (op == "+") {
            v = static_cast<int64_t>(a + b);
        } else if (op == "-") {
            v = static_cast<int64_t>(a - b);
        } else if (op == "*") {
            v = static_cast<int64_t>(a * b);
        } else {
            if (r == 0) {
                return Fail("division by zero in #if expression");
            }
            // The smallest int64 divided by -1 does not fit in int64 and is undefined for both /
            // and %. The quotient is set to the wrapped value, which is v itself, and the
            // remainder to 0.
            if (v == std::numeric_limits<int64_t>::min() && r == -1) {
                v = op == "/" ? v : 0;
            } else {
                v = op == "/" ? v / r : v % r;
            }
        }
        return true;
    }

    // Prefix operators recurse, so they apply from the inside out and bind tighter than any binary
    // operator: -1 + 2 is 1. The depth test sits here because nested Binary calls pass through
    // this method as well.
    bool Unary(int64_t& v, uint32_t depth) {
        if (depth > kMaxExpressionDepth) {
            return Fail("#if expression nested too deeply");
        }
        if (Accept("!")) {
            if (!Unary(v, depth + 1)) {
                return false;
            }
            v = v == 0 ? 1 : 0;
            return true;
        }
        if (Accept("~")) {
            if (!Unary(v, depth + 1)) {
                return false;
            }
            v = ~v;
            return true;
        }
        if (Accept("-")) {
            if (!Unary(v, depth + 1)) {
                return false;
            }
            // Negates in unsigned arithmetic, since negating the smallest int64 directly would
            // overflow; here it gives the same value back.
            v = static_cast<int64_t>(0 - static_cast<uint64_t>(v));
            return true;
        }
        if (Accept("+")) {
            return Unary(v, depth + 1);
        }
        if (Accept("(")) {
            if (!Conditional(v, depth + 1)) {
                return false;
            }
            if (!Accept(")")) {
                return Fail("missing ) in #if expression");
            }
            return true;
        }
        if (m_pos >= m_tokens.size()) {
            return Fail("#if expression ends early");
        }
        const EffectToken& token = m_tokens[m_pos++];
        // Expand has already run, so a name still standing here is no expandable macro. It counts
        // as 0, which lets #if FEATURE be false when FEATURE was never defined.
        if (token.kind == TokenKind::Identifier) {
            v = 0;
            return true;
        }
        if (token.kind != TokenKind::Number) {
            return Fail("bad token in #if expression");
        }
        return Number(token.text, v);
    }

    // Lex accepts floating literals and odd spellings as numbers, so the digits are checked here:
    // 1.5 and 08 both fail. 0x1F gives 1 * 16 + 15 = 31, and 010 is octal 8.
    bool Number(const std::string& text, int64_t& v) {
        std::string digits = text;
        while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U' ||
                                   digits.back() == 'l' || digits.back() == 'L')) {
            digits.pop_back();
        }
        if (digits.empty()) {
            return Fail("bad number in #if expression");
        }
        int base = 10;
        size_t start = 0;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            start = 2;
        } else if (digits.size() > 1 && digits[0] == '0') {
            base = 8;
            start = 1;
        }
        uint64_t value = 0;
        for (size_t i = start; i < digits.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(digits[i]);
            int digit = 0;
            if (std::isdigit(c) != 0) {
                digit = c - '0';
            } else if (base == 16 && std::isxdigit(c) != 0) {
                digit = std::tolower(c) - 'a' + 10;
            } else {
                return Fail("bad number in #if expression");
            }
            if (digit >= base) {
                return Fail("bad number in #if expression");
            }
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        }
        // Accumulated as unsigned, so a literal with the top bit set turns negative:
        // 0xFFFFFFFFFFFFFFFF becomes -1.
        v = static_cast<int64_t>(value);
        return true;
    }

    const std::vector<EffectToken>& m_tokens;
    size_t m_pos = 0;
    bool m_error = false;
    std::string m_message;
};

} // namespace

EffectPreprocessor::EffectPreprocessor(IEffectInclude* include, const EffectMacro* macros)
    : m_include(include) {
    // Entry 0 of the file table stands for the macros given by the caller, and Where and Fail fall
    // back to it for an unknown index. It must be pushed before Lex runs below.
    m_files.push_back("<macros>");
    for (const EffectMacro* m = macros; m != nullptr && m->name != nullptr; ++m) {
        std::vector<EffectToken> tokens;
        EffectToken name;
        name.kind = TokenKind::Identifier;
        name.text = m->name;
        tokens.push_back(name);
        // The name is already in tokens and Lex appends after it, so the body is everything from
        // index 1. A null definition gives a macro with an empty body, which still counts as
        // defined.
        if (m->definition != nullptr && !Lex(m->definition, 0, 0, tokens)) {
            continue;
        }
        Macro macro;
        macro.body.assign(tokens.begin() + 1, tokens.end());
        m_macros[m->name] = std::move(macro);
    }
}

std::string EffectPreprocessor::Where(const EffectToken& token) const {
    const std::string& file = token.file < m_files.size() ? m_files[token.file] : m_files[0];
    return file + "(" + std::to_string(token.line) + ")";
}

// Appends one line to the error text and returns false, so that a check can report and leave in
// one statement.
bool EffectPreprocessor::Fail(uint32_t file, uint32_t line, const std::string& message) {
    const std::string& name = file < m_files.size() ? m_files[file] : m_files[0];
    m_errors += name + "(" + std::to_string(line) + "): error: " + message + "\n";
    return false;
}

// On failure out may hold the tokens made up to that point. Macros survive from the constructor
// and from earlier calls, while the errors and the limits start afresh.
bool EffectPreprocessor::Run(const char* source, size_t size, const char* sourceName,
                             std::vector<EffectToken>& out) {
    out.clear();
    m_errors.clear();
    m_produced = 0;
    // Null is accepted together with size 0 and means an empty source.
    if (source == nullptr && size != 0) {
        return Fail(0, 0, "no source");
    }
    // Names are only ever added, so the index of this file is the last one, and the file numbers
    // in tokens already handed out stay valid.
    m_files.push_back(sourceName != nullptr ? sourceName : "effect");
    m_includes = 0;
    m_includeBytes = 0;
    const bool ok = ProcessFile(source, size, static_cast<uint32_t>(m_files.size() - 1), 0, out);
    // Runs on success and on failure alike. The tokens own their text, so they do not need the
    // include data once it is closed.
    CloseIncludes();
    return ok;
}

// An entry gets into m_opened only after a successful Open through m_include, so the pointer is
// not null when the loop has work to do. Clearing the map makes a second call harmless.
void EffectPreprocessor::CloseIncludes() {
    for (const auto& [key, opened] : m_opened) {
        m_include->Close(opened.data);
    }
    m_opened.clear();
}

// Run closes its includes itself; this covers a Run left by an exception.
EffectPreprocessor::~EffectPreprocessor() {
    CloseIncludes();
}

// Appends the tokens of one file to out, for the main source at depth 0 and for each include one
// deeper. Returns false at the first error, which has been added to m_errors by then.
bool EffectPreprocessor::ProcessFile(const char* text, size_t size, uint32_t file, uint32_t depth,
                                     std::vector<EffectToken>& out) {
    std::string body = Splice(text, size);
    if (const uint32_t open = StripComments(body); open != 0) {
        return Fail(file, open, "unterminated comment");
    }
    // Belongs to this call, so an #if opened in a file must be closed in the same file.
    std::vector<Conditional> stack;
    size_t start = 0;
    uint32_t lineNo = 0;
    // The test is <= so that text after the last newline, even an empty one, counts as a line;
    // start then becomes size + 1 and ends the loop.
    while (start <= body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        ++lineNo;
        const std::string line = body.substr(start, end - start);
        start = end + 1;
        size_t first = 0;
        while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) {
            ++first;
        }
        const bool active = stack.empty() || stack.back().active;
        // Directives are looked at even in a skipped group, because nested #if and #endif must be
        // tracked to find where the group ends.
        if (first < line.size() && line[first] == '#') {
            if (!Directive(line.substr(first + 1), file, lineNo, depth, stack, out)) {
                return false;
            }
            continue;
        }
        // Skipped text is not lexed, so it may hold characters or unclosed strings that would
        // otherwise be errors.
        if (!active) {
            continue;
        }
        std::vector<EffectToken> tokens;
        if (!Lex(line, file, lineNo, tokens)) {
            return false;
        }
        // Each line is expanded by itself, so a macro call must have its closing parenthesis on
        // the line where it starts, counting lines joined by a backslash as one.
        std::vector<std::string> expanding;
        if (!Expand(tokens, out, expanding, 0)) {
            return false;
        }
    }
    if (!stack.empty()) {
        return Fail(file, lineNo, "unterminated #if");
    }
    return true;
}

// Splits one line into tokens and appends them to out, stamped with file and line. Spacing is lost
// here, which is why Directive goes back to the raw text for #define and #include.
bool EffectPreprocessor::Lex(const std::string& text, uint32_t file, uint32_t lineNo,
                             std::vector<EffectToken>& out) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        EffectToken token;
        token.file = file;
        token.line = lineNo;
        if (IsIdentStart(c)) {
            size_t j = i;
            while (j < text.size() && IsIdentChar(static_cast<unsigned char>(text[j]))) {
                ++j;
            }
            token.kind = TokenKind::Identifier;
            token.text = text.substr(i, j - i);
            i = j;
        } else if (std::isdigit(c) != 0 ||
                   (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            size_t j = i;
            // An exponent may carry a sign, so 1.5e-3 is one token. In a hexadecimal number e is a
            // digit, so 0x1E+2 must split into 0x1E, + and 2.
            const bool hex =
                c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
            while (j < text.size()) {
                const unsigned char d = static_cast<unsigned char>(text[j]);
                if (IsIdentChar(d) || d == '.') {
                    ++j;
                } else if (!hex && (d == '+' || d == '-') &&
                           (text[j - 1] == 'e' || text[j - 1] == 'E')) {
                    ++j;
                } else {
                    break;
                }
            }
            token.kind = TokenKind::Number;
            token.text = text.substr(i, j - i);
            i = j;
        } else if (c == '"') {
            size_t j = i + 1;
            std::string value;
            bool closed = false;
            while (j < text.size()) {
                const char d = text[j];
                if (d == '"') {
                    closed = true;
                    ++j;
                    break;
                }
                if (d == '\\' && j + 1 < text.size()) {
                    const char e = text[j + 1];
                    value.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
                    j += 2;
                    continue;
                }
                value.push_back(d);
                ++j;
            }
            if (!closed) {
                return Fail(file, lineNo, "unterminated string");
            }
            token.kind = TokenKind::String;
            token.text = std::move(value);
            i = j;
        } else {
            token.kind = TokenKind::Punct;
            for (const char* p : kPuncts3) {
                // compare clips the range at the end of the text, so a shorter rest simply does
                // not match.
                if (text.compare(i, 3, p) == 0) {
                    token.text = p;
                }
            }
            if (token.text.empty()) {
                for (const char* p : kPuncts2) {
                    if (text.compare(i, 2, p) == 0) {
                        token.text = p;
                    }
                }
            }
            if (token.text.empty()) {
                for (const char* p = kPuncts1; *p != '\0'; ++p) {
                    if (static_cast<unsigned char>(*p) == c) {
                        token.text.assign(1, *p);
                    }
                }
            }
            if (token.text.empty()) {
                char shown[8];
                std::snprintf(shown, sizeof shown, "0x%02x", c);
                return Fail(file, lineNo, std::string("unexpected character ") + shown);
            }
            i += token.text.size();
        }
        out.push_back(std::move(token));
    }
    return true;
}

// Copies in to out with macros replaced, then scans each replacement again for further macros.
// active lists the macros being replaced at the moment. in and out must be different vectors, and
// m_macros must not change during the call, because the found macro is held by reference.
bool EffectPreprocessor::Expand(const std::vector<EffectToken>& in, std::vector<EffectToken>& out,
                                std::vector<std::string>& active, uint32_t depth) {
    if (depth > kMaxExpansionDepth) {
        m_errors += (in.empty() ? std::string("effect") : Where(in[0])) +
                    ": error: macro expansion nested too deeply\n";
        return false;
    }
    for (size_t i = 0; i < in.size(); ++i) {
        const EffectToken& token = in[i];
        auto found =
            token.kind == TokenKind::Identifier ? m_macros.find(token.text) : m_macros.end();
        bool blocked = false;
        for (const std::string& name : active) {
            // A macro met inside its own replacement stays a plain name, which ends cycles. With A
            // defined as B and B as A, the text A turns into B, then into A, and stops there.
            blocked = blocked || name == token.text;
        }
        // A function-like macro without a ( after its name is not a call and passes through
        // unchanged.
        if (found == m_macros.end() || blocked ||
            (found->second.functionLike &&
             (i + 1 >= in.size() || in[i + 1].kind != TokenKind::Punct || in[i + 1].text != "("))) {
            // Counts over the whole Run, including the tokens of expanded arguments and of #if
            // conditions, so work is bounded even where the tokens never reach the final output.
            if (++m_produced > kMaxTokens) {
                m_errors += Where(token) + ": error: macro expansion too large\n";
                return false;
            }
            out.push_back(token);
            continue;
        }
        const Macro& macro = found->second;
        std::vector<EffectToken> replaced;
        if (macro.functionLike) {
            // Starts with one empty argument, so F() looks like a call with one empty argument
            // until the check below sorts it out.
            std::vector<std::vector<EffectToken>> args(1);
            size_t j = i + 2;
            int level = 0;
            bool closed = false;
            for (; j < in.size(); ++j) {
                const EffectToken& t = in[j];
                if (t.kind == TokenKind::Punct &&
                    (t.text == "(" || t.text == "[" || t.text == "{")) {
                    // Commas inside brackets of any kind belong to the argument: M(f(a, b), c) has
                    // two arguments, f(a, b) and c.
                    ++level;
                } else if (t.kind == TokenKind::Punct &&
                           (t.text == ")" || t.text == "]" || t.text == "}")) {
                    if (level == 0 && t.text == ")") {
                        closed = true;
                        break;
                    }
                    --level;
                } else if (level == 0 && t.kind == TokenKind::Punct && t.text == ",") {
                    args.emplace_back();
                    continue;
                }
                args.back().push_back(t);
            }
            if (!closed) {
                m_errors += Where(token) + ": error: unterminated arguments of macro \"" +
                            token.text + "\"\n";
                return false;
            }
            // For a macro without parameters F() means no arguments; for a macro with one
            // parameter the empty argument is kept and counts as given.
            if (args.size() == 1 && args[0].empty() && macro.params.empty()) {
                args.clear();
            }
            if (args.size() != macro.params.size()) {
                m_errors += Where(token) + ": error: macro \"" + token.text + "\" takes " +
                            std::to_string(macro.params.size()) + " arguments\n";
                return false;
            }
            std::vector<std::vector<EffectToken>> expandedArgs(args.size());
            for (size_t a = 0; a < args.size(); ++a) {
                // Arguments are expanded before this macro's name is pushed on active, so a macro
                // may be used in its own argument. With F(x) defined as x+1, F(F(1)) first makes
                // the argument 1+1 and then the result 1+1+1.
                if (!Expand(args[a], expandedArgs[a], active, depth + 1)) {
                    return false;
                }
            }
            for (const EffectToken& b : macro.body) {
                size_t p = 0;
                while (p < macro.params.size() &&
                       !(b.kind == TokenKind::Identifier && b.text == macro.params[p])) {
                    ++p;
                }
                if (p < macro.params.size()) {
                    replaced.insert(replaced.end(), expandedArgs[p].begin(), expandedArgs[p].end());
                } else {
                    replaced.push_back(b);
                }
            }
            // i now stands on the closing parenthesis and the loop steps past it.
            i = j;
        } else {
            replaced = macro.body;
        }
        // Gives the replacement the position of the call, so later errors point to where the macro
        // was used and not to its definition.
        for (EffectToken& r : replaced) {
            r.file = token.file;
            r.line = token.line;
        }
        active.push_back(token.text);
        const bool ok = Expand(replaced, out, active, depth + 1);
        active.pop_back();
        if (!ok) {
            return false;
        }
    }
    return true;
}

// tokens is the line after #define, name first. Directive marks the ( of a function-like macro by
// setting its line to 0xffffffff, a value used as a flag and not as a position.
bool EffectPreprocessor::Define(const std::vector<EffectToken>& tokens, uint32_t file,
                                uint32_t lineNo) {
    if (tokens.empty() || tokens[0].kind != TokenKind::Identifier) {
        return Fail(file, lineNo, "#define without a macro name");
    }
    Macro macro;
    size_t bodyStart = 1;
    // A parenthesis right after the name (no space between) makes a function-like macro; the
    // lexer drops the spacing, so the line's text decides it in Directive.
    if (tokens.size() > 1 && tokens[1].kind == TokenKind::Punct && tokens[1].text == "(" &&
        tokens[1].line == 0xffffffffu) {
        macro.functionLike = true;
        size_t j = 2;
        bool closed = false;
        while (j < tokens.size()) {
            if (tokens[j].kind == TokenKind::Punct && tokens[j].text == ")") {
                closed = true;
                ++j;
                break;
            }
            if (tokens[j].kind != TokenKind::Identifier) {
                return Fail(file, lineNo, "bad parameter list of macro \"" + tokens[0].text + "\"");
            }
            macro.params.push_back(tokens[j].text);
            ++j;
            if (j < tokens.size() && tokens[j].kind == TokenKind::Punct && tokens[j].text == ",") {
                ++j;
            }
        }
        if (!closed) {
            return Fail(file, lineNo,
                        "unterminated parameter list of macro \"" + tokens[0].text + "\"");
        }
        bodyStart = j;
    }
    // bodyStart is 1, or the index after the ) of the parameter list. For #define F(x) x+1 the
    // tokens are F ( x ) x + 1 and the body starts at index 4. It may equal the token count, which
    // gives an empty body.
    macro.body.assign(tokens.begin() + static_cast<std::ptrdiff_t>(bodyStart), tokens.end());
    for (EffectToken& t : macro.body) {
        t.line = lineNo;
    }
    // A second #define of the same name replaces the first without an error.
    m_macros[tokens[0].text] = std::move(macro);
    return true;
}

// Evaluates an #if or #elif condition; result is set only on success. With A defined as 2,
// defined(A) && A > 1 becomes 1 && A > 1, is expanded to 1 && 2 > 1, and is true.
bool EffectPreprocessor::Evaluate(const std::vector<EffectToken>& tokens, uint32_t file,
                                  uint32_t lineNo, bool& result) {
    // `defined` is settled before expansion so that its operand is not replaced.
    std::vector<EffectToken> resolved;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::Identifier && tokens[i].text == "defined") {
            size_t j = i + 1;
            const bool paren = j < tokens.size() && tokens[j].text == "(";
            if (paren) {
                ++j;
            }
            if (j >= tokens.size() || tokens[j].kind != TokenKind::Identifier) {
                return Fail(file, lineNo, "defined without a macro name");
            }
            EffectToken value = tokens[i];
            value.kind = TokenKind::Number;
            value.text = m_macros.count(tokens[j].text) != 0 ? "1" : "0";
            resolved.push_back(value);
            // Moves past the operand, so the name is consumed together with defined and never
            // reaches Expand.
            i = j;
            if (paren) {
                if (i + 1 >= tokens.size() || tokens[i + 1].text != ")") {
                    return Fail(file, lineNo, "missing ) after defined");
                }
                ++i;
            }
            continue;
        }
        resolved.push_back(tokens[i]);
    }
    std::vector<EffectToken> expanded;
    std::vector<std::string> active;
    if (!Expand(resolved, expanded, active, 0)) {
        return false;
    }
    // Tested after expansion, so it also catches a condition made only of macros with empty
    // bodies.
    if (expanded.empty()) {
        return Fail(file, lineNo, "#if without an expression");
    }
    int64_t value = 0;
    std::string error;
    ExpressionEvaluator evaluator(expanded);
    if (!evaluator.Evaluate(value, error)) {
        return Fail(file, lineNo, error);
    }
    result = value != 0;
    return true;
}

// line is the text after the #. Conditional directives come first because they count in skipped
// groups too; the rest act only in active ones. False means an error, not a false condition.
bool EffectPreprocessor::Directive(const std::string& line, uint32_t file, uint32_t lineNo,
                                   uint32_t depth, std::vector<Conditional>& stack,
                                   std::vector<EffectToken>& out) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    size_t j = i;
    while (j < line.size() && IsIdentChar(static_cast<unsigned char>(line[j]))) {
        ++j;
    }
    const std::string name = line.substr(i, j - i);
    const std::string rest = line.substr(j);
    const bool active = stack.empty() || stack.back().active;

    if (name == "if" || name == "ifdef" || name == "ifndef") {
        Conditional c{active, false, false, false};
        // Inside a skipped group the condition is not evaluated, so errors in it do not matter.
        // The entry is still pushed, so that its own #endif does not close the outer group.
        if (active) {
            std::vector<EffectToken> tokens;
            if (!Lex(rest, file, lineNo, tokens)) {
                return false;
            }
            bool value = false;
            if (name == "if") {
                if (!Evaluate(tokens, file, lineNo, value)) {
                    return false;
                }
            } else {
                if (tokens.empty() || tokens[0].kind != TokenKind::Identifier) {
                    return Fail(file, lineNo, "#" + name + " without a macro name");
                }
                value = (m_macros.count(tokens[0].text) != 0) == (name == "ifdef");
            }
            c.active = value;
            c.taken = value;
        }
        stack.push_back(c);
        return true;
    }
    if (name == "elif" || name == "else") {
        if (stack.empty()) {
            return Fail(file, lineNo, "#" + name + " without #if");
        }
        Conditional& c = stack.back();
        if (c.seenElse) {
            return Fail(file, lineNo, "#" + name + " after #else");
        }
        if (name == "else") {
            c.seenElse = true;
            c.active = c.parentActive && !c.taken;
            // taken records that one branch of the chain has been chosen. For #if 0, #elif 1,
            // #else the #elif sets it, so the #else comes out inactive.
            c.taken = true;
            return true;
        }
        // Once a branch was taken, or when the enclosing group is skipped, the condition is not
        // even lexed.
        if (!c.parentActive || c.taken) {
            c.active = false;
            return true;
        }
        std::vector<EffectToken> tokens;
        bool value = false;
        if (!Lex(rest, file, lineNo, tokens) || !Evaluate(tokens, file, lineNo, value)) {
            return false;
        }
        c.active = value;
        c.taken = value;
        return true;
    }
    if (name == "endif") {
        if (stack.empty()) {
            return Fail(file, lineNo, "#endif without #if");
        }
        stack.pop_back();
        return true;
    }
    // From here on directives have effects or can fail, so a skipped group leaves before them: an
    // #error, an #include or an unknown directive inside it does nothing.
    if (!active) {
        return true;
    }
    if (name.empty()) {
        return true; // a lone '#'
    }
    if (name == "define") {
        std::vector<EffectToken> tokens;
        if (!Lex(rest, file, lineNo, tokens)) {
            return false;
        }
        // Function-like only when '(' follows the name directly.
        size_t k = 0;
        // Walks the raw text to the character after the name. #define N (3) stops at the space and
        // makes a plain macro with the body (3), while #define F(x) stops at the parenthesis.
        while (k < rest.size() && (rest[k] == ' ' || rest[k] == '\t')) {
            ++k;
        }
        while (k < rest.size() && IsIdentChar(static_cast<unsigned char>(rest[k]))) {
            ++k;
        }
        if (tokens.size() > 1 && k < rest.size() && rest[k] == '(') {
            tokens[1].line = 0xffffffffu;
        }
        return Define(tokens, file, lineNo);
    }
    if (name == "undef") {
        std::vector<EffectToken> tokens;
        if (!Lex(rest, file, lineNo, tokens)) {
            return false;
        }
        if (tokens.empty() || tokens[0].kind != TokenKind::Identifier) {
            return Fail(file, lineNo, "#undef without a macro name");
        }
        // Erasing a name that was never defined is no error.
        m_macros.erase(tokens[0].text);
        return true;
    }
    // Accepted and ignored, so #line does not change the positions in error messages.
    if (name == "pragma" || name == "line") {
        return true;
    }
    if (name == "error") {
        return Fail(file, lineNo, "#error" + rest);
    }
    if (name == "include") {
        size_t k = 0;
        while (k < rest.size() && (rest[k] == ' ' || rest[k] == '\t')) {
            ++k;
        }
        if (k >= rest.size() || (rest[k] != '"' && rest[k] != '<')) {
            return Fail(file, lineNo, "#include expects \"file\" or <file>");
        }
        const char close = rest[k] == '"' ? '"' : '>';
        // The name is cut from the raw line, so macros are not expanded in it and a backslash
        // stays a backslash.
        const size_t endName = rest.find(close, k + 1);
        if (endName == std::string::npos || endName == k + 1) {
            return Fail(file, lineNo, "bad #include file name");
        }
        const std::string fileName = rest.substr(k + 1, endName - k - 1);
        // The depth is checked before the file is opened, which is what stops a file that includes
        // itself without a guard.
        if (depth + 1 > kMaxIncludeDepth) {
            return Fail(file, lineNo,
                        "#include nested deeper than 32 (recursive include?): \"" + fileName +
                            "\"");
        }
        if (m_include == nullptr) {
            return Fail(file, lineNo, "cannot open include file \"" + fileName + "\"");
        }
        // Every include costs, even one read before: a few small files that include the next
        // one twice would otherwise make billions.
        if (m_includes >= kMaxIncludesPerCompile) {
            return Fail(file, lineNo,
                        "more than " + std::to_string(kMaxIncludesPerCompile) +
                            " #include in one compile: \"" + fileName + "\"");
        }
        ++m_includes;
        const IncludeKind kind = close == '"' ? IncludeKind::Local : IncludeKind::System;
        // The including file's data is part of the key, because the handler receives it on Open
        // and may resolve the same name differently for another parent.
        const OpenedKey key{static_cast<int>(kind), fileName, m_parentData};
        auto opened = m_opened.find(key);
        if (opened == m_opened.end()) {
            const void* data = nullptr;
            uint32_t bytes = 0;
            // Null data with zero bytes is accepted as an empty file. A failed Open adds nothing
            // to m_opened, so it is not closed later.
            if (m_include->Open(kind, fileName.c_str(), m_parentData, &data, &bytes) !=
                    Result::Ok ||
                (data == nullptr && bytes != 0)) {
                return Fail(file, lineNo, "cannot open include file \"" + fileName + "\"");
            }
            // Kept open to the end of the compile: the next include of it reads it from here.
            opened = m_opened.emplace(key, OpenedFile{data, bytes}).first;
        }
        // Taken as a copy, because nested includes add entries to m_opened while this one is being
        // processed.
        const OpenedFile include = opened->second;
        // Written as a subtraction so that a sum cannot overflow. m_includeBytes grows only after
        // this check and so never exceeds the limit, which keeps the difference from going below
        // zero.
        if (include.bytes > kMaxIncludeBytesPerCompile - m_includeBytes) {
            return Fail(file, lineNo,
                        "#include brings more than " + std::to_string(kMaxIncludeBytesPerCompile) +
                            " bytes into one compile: \"" + fileName + "\"");
        }
        // Charged at each inclusion, also when the data came from m_opened, because the text is
        // processed again each time.
        m_includeBytes += include.bytes;
        m_files.push_back(fileName);
        const void* savedParent = m_parentData;
        // Nested includes see this file as their parent. The old value is put back below before
        // the result is returned, on failure too, so that the rest of the including file resolves
        // against its own data.
        m_parentData = include.data;
        const bool ok = ProcessFile(static_cast<const char*>(include.data), include.bytes,
                                    static_cast<uint32_t>(m_files.size() - 1), depth + 1, out);
        m_parentData = savedParent;
        return ok;
    }
    return Fail(file, lineNo, "unknown directive #" + name);
}

} // namespace amv::gpu
