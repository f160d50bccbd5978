// The preprocessor (Preprocessor.h).
//
// Contents
//   1. Where an output line came from: PreprocessedSource::Where
//   2. Limits, tokens (lex) and hide sets, which stop a macro expanding
//      inside itself
//   3. Processor: lines and directives (run, logicalLines, define, include),
//      macro expansion (expandLine, expand, substitute) and #if expressions,
//      in the sections marked inside the class
//   4. Entry point: Preprocess
#include "platform/fx/Preprocessor.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>

namespace fendrel::fx {

// --- 1. Where an output line came from ---------------------------------------
std::string PreprocessedSource::Where(uint32_t outputLine) const
{
    if (outputLine >= lines.size())
        return (files.empty() ? std::string("memory") : files[0]) + "(" + std::to_string(outputLine + 1) + ")";
    // Recorded origins are already 1-based because run stores i + 1, so no adjustment is added
    // here, unlike the fallback above.
    const LineOrigin& o = lines[outputLine];
    return files[o.file] + "(" + std::to_string(o.line) + ")";
}

// --- 2. Limits, tokens and hide sets -----------------------------------------
namespace {

// Limits that keep hostile input from exhausting memory or time.
constexpr size_t kMaxIncludeDepth = 32;
// Checked in emitLine before each line is appended, counting its '\n' separator; 32u << 20 is 32
// MiB.
constexpr size_t kMaxOutputBytes = 32u << 20;
// Counted in m_steps, which expand increments once for each macro name it replaces, including
// replacements inside arguments and #if expressions.
constexpr size_t kMaxExpansions = 1u << 20;     // per file
// Bounds both the tokens one expand call has emitted and the pending stack during a rescan; 1u <<
// 18 is 262144 tokens.
constexpr size_t kMaxExpandedTokens = 1u << 18; // per line
// The most following lines run will join onto a line whose function-like macro call leaves its
// argument list open.
constexpr size_t kMaxContinuationLines = 64;
// expand and unary share the m_nesting counter, so recursion through argument expansion and
// through nested #if terms together stays within this bound.
constexpr size_t kMaxNesting = 64; // macro arguments within arguments, brackets in #if
// Checked on the raw lexed tokens of a line, before any expansion.
constexpr size_t kMaxLineTokens = 65536;

// Every preprocessing error is thrown as this type, carrying the finished "file(line): error: ..."
// text built by fail; Preprocess catches only this type.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Space stands for a whole run of blanks and is written back as a single " ", so output spacing is
// normalised.
enum class Kind { Ident, Number, String, Punct, Space };

// Names a token must not be expanded as again: a shared list, so adding a
// name to every token of a replacement costs one node.
struct HideNode {
    // Name of a macro whose own expansion produced the token.
    std::string name;
    // Shared tail: many sets can extend the same older set without copying it.
    std::shared_ptr<const HideNode> next;
};
using HideSet = std::shared_ptr<const HideNode>;

// Only identifier tokens ever get a non-null hide set, because expand assigns it only to Ident
// tokens of a replacement.
struct Tok {
    Kind kind;
    std::string text;
    HideSet hide;
};

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits text into tokens without rejecting anything: an unclosed quote runs to the end of the
// text and any other character becomes a one-character Punct, so lex cannot fail.
std::vector<Tok> lex(const std::string& s)
{
    static const char* const kPunct3[] = {"<<=", ">>=", "..."};
    static const char* const kPunct2[] = {"##", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "++", "--",
                                          "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "->", "::"};
    std::vector<Tok> out;
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        // Carriage returns count as blanks, so a '\r' left by CRLF text disappears into a Space
        // token.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
                ++i;
            out.push_back({Kind::Space, " ", nullptr});
        } else if (isIdentStart(c)) {
            size_t b = i;
            while (i < n && isIdentChar(s[i]))
                ++i;
            out.push_back({Kind::Ident, s.substr(b, i - b), nullptr});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t b = i;
            while (i < n) {
                char d = s[i];
                // A sign continues the number only right after e or E and only outside hex: "1e-3"
                // is one token, but in "0x1e-3" the '-' ends it because 'e' is a hex digit there.
                if ((d == '+' || d == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E') &&
                    !(s[b] == '0' && b + 1 < n && (s[b + 1] == 'x' || s[b + 1] == 'X'))) {
                    ++i;
                } else if (isIdentChar(d) || d == '.') {
                    ++i;
                } else {
                    break;
                }
            }
            out.push_back({Kind::Number, s.substr(b, i - b), nullptr});
        } else if (c == '"' || c == '\'') {
            // A backslash skips the next character so an escaped quote does not close the literal;
            // a missing closing quote takes the rest of the text.
            size_t b = i++;
            while (i < n && s[i] != c) {
                if (s[i] == '\\' && i + 1 < n)
                    ++i;
                ++i;
            }
            if (i < n)
                ++i;
            out.push_back({Kind::String, s.substr(b, i - b), nullptr});
        } else {
            // Longest match wins: three characters first, then two, else one, so "<<=" is one
            // token and "##" is found before '#'.
            size_t len = 1;
            for (const char* p : kPunct3)
                if (s.compare(i, 3, p) == 0)
                    len = 3;
            if (len == 1)
                for (const char* p : kPunct2)
                    if (s.compare(i, 2, p) == 0)
                        len = 2;
            out.push_back({Kind::Punct, s.substr(i, len), nullptr});
            i += len;
        }
    }
    return out;
}

// True when the token's own text is anywhere in its hide set, meaning it came out of expanding the
// macro of that name, directly or through nested expansions.
bool hidden(const Tok& t)
{
    for (const HideNode* n = t.hide.get(); n; n = n->next.get())
        if (n->name == t.text)
            return true;
    return false;
}

// Prepends one node that shares the old list, so all identifiers of a replacement can point at one
// new set while the caller's set is left as it was.
HideSet withName(const HideSet& base, const std::string& name)
{
    return std::make_shared<const HideNode>(HideNode{name, base});
}

struct MacroDef {
    bool functionLike = false;
    bool variadic = false;
    // For a variadic macro the last entry is "__VA_ARGS__", added by defineFrom for "...".
    std::vector<std::string> params;
    std::vector<Tok> body; // spaces kept, trimmed at both ends
};

std::vector<Tok> trimSpaces(std::vector<Tok> v)
{
    while (!v.empty() && v.front().kind == Kind::Space)
        v.erase(v.begin());
    while (!v.empty() && v.back().kind == Kind::Space)
        v.pop_back();
    return v;
}

// Concatenates token texts; since each Space token is one blank, this is where output lines get
// their spacing.
std::string joinText(const std::vector<Tok>& v)
{
    std::string s;
    for (const Tok& t : v)
        s += t.text;
    return s;
}

// --- 3. Processor ------------------------------------------------------------
class Processor {
public:
    // out must already hold the main file name at files[0], because fail and emitLine use m_file,
    // which starts at 0.
    Processor(IncludeHandler* includes, PreprocessedSource& out) : m_includes(includes), m_out(out) {}

    // Defines an object-like macro from caller-supplied text; a later #define or #undef of the
    // same name in the source replaces or removes it.
    void define(const std::string& name, const std::string& text)
    {
        MacroDef d;
        d.body = trimSpaces(lex(text));
        m_macros[name] = std::move(d);
    }

    // Processes one file's text, emitting exactly one output line for each physical input line
    // (directives, skipped and continued lines become empty), so m_out.lines maps output lines
    // back to files; depth counts #include nesting.
    void run(const std::string& source, uint32_t fileIndex, size_t depth)
    {
        std::vector<std::string> lines = logicalLines(source);
        // Conditional stack: (this group active, some branch already taken, #else seen)
        struct Cond {
            bool active;
            bool taken;
            bool sawElse;
            bool parentActive;
            uint32_t line;
        };
        std::vector<Cond> conds;
        auto active = [&] { return conds.empty() || conds.back().active; };

        for (size_t i = 0; i < lines.size(); ++i) {
            // Set for every line so fail and emitLine attribute to the line being processed.
            m_file = fileIndex;
            m_line = static_cast<uint32_t>(i + 1);
            const std::string& line = lines[i];
            size_t p = line.find_first_not_of(" \t\r\f\v");
            // A directive is recognised only when '#' is the first non-blank character of the
            // logical line.
            if (p != std::string::npos && line[p] == '#') {
                std::vector<Tok> toks = trimSpaces(lex(line.substr(p + 1)));
                // dir stays empty for a lone '#' or one followed by a non-identifier; that null
                // directive is accepted below.
                std::string dir = (!toks.empty() && toks[0].kind == Kind::Ident) ? toks[0].text : std::string();
                std::vector<Tok> rest;
                if (!toks.empty())
                    rest = trimSpaces(std::vector<Tok>(toks.begin() + 1, toks.end()));
                if (dir == "if" || dir == "ifdef" || dir == "ifndef") {
                    bool parent = active();
                    bool value = false;
                    // Conditions are evaluated only inside an active group, so a bad expression or
                    // missing name in a skipped group raises no error.
                    if (parent) {
                        if (dir == "if")
                            value = evaluate(rest);
                        else
                            value = (m_macros.count(requireName(rest, dir)) != 0) == (dir == "ifdef");
                    }
                    conds.push_back({parent && value, value, false, parent, m_line});
                } else if (dir == "elif") {
                    // An #elif after #else is refused the same way as one with no open #if.
                    if (conds.empty() || conds.back().sawElse)
                        fail("#elif without #if");
                    Cond& c = conds.back();
                    bool value = false;
                    if (c.parentActive && !c.taken)
                        value = evaluate(rest);
                    // Trace "#if 0 / #elif 1 / #else": #if gives active false, taken false; #elif
                    // evaluates 1, giving active true, taken true; #else then gives active false.
                    c.active = c.parentActive && !c.taken && value;
                    c.taken = c.taken || value;
                } else if (dir == "else") {
                    if (conds.empty() || conds.back().sawElse)
                        fail("#else without #if");
                    Cond& c = conds.back();
                    c.active = c.parentActive && !c.taken;
                    c.taken = true;
                    c.sawElse = true;
                } else if (dir == "endif") {
                    if (conds.empty())
                        fail("#endif without #if");
                    conds.pop_back();
                } else if (!active()) {
                    // skipped directive inside an inactive group
                } else if (dir == "define") {
                    defineFrom(rest);
                } else if (dir == "undef") {
                    m_macros.erase(requireName(rest, dir));
                } else if (dir == "include") {
                    // The #include line itself becomes an empty output line, then the included
                    // lines follow tagged with their own file; continue skips the common emitLine
                    // below.
                    emitLine("");
                    include(rest, depth);
                    continue;
                } else if (dir == "error") {
                    fail("#error " + joinText(rest));
                } else if (dir == "pragma") {
                    emitLine(line);
                    continue;
                } else if (dir == "line" || dir.empty()) {
                    // #line numbers are ignored: messages use the real position.
                } else {
                    // Unknown directives are errors only in active groups; in inactive groups the
                    // branch above skips them.
                    fail("unknown preprocessor directive '#" + dir + "'");
                }
                emitLine("");
                continue;
            }
            if (!active()) {
                emitLine("");
                continue;
            }
            // A function-like macro call may continue on the following lines.
            std::string text = line;
            size_t extra = 0;
            std::string expanded;
            while (!expandLine(text, expanded)) {
                // Joining stops at the limit, at the end of the file, or before a directive line,
                // so an argument list never takes in a #-line.
                if (extra >= kMaxContinuationLines || i + 1 >= lines.size())
                    fail("unterminated macro argument list");
                size_t q = lines[i + 1].find_first_not_of(" \t\r\f\v");
                if (q != std::string::npos && lines[i + 1][q] == '#')
                    fail("unterminated macro argument list");
                text += " " + lines[++i];
                ++extra;
            }
            emitLine(expanded);
            for (size_t k = 0; k < extra; ++k) {
                m_line = static_cast<uint32_t>(i - extra + k + 2);
                emitLine("");
            }
        }
        // Reported at the innermost open #if; conds is local to one run call, so a group opened in
        // an included file must close in that file.
        if (!conds.empty()) {
            m_line = conds.back().line;
            fail("#if without #endif");
        }
    }

    // Always throws, using the current m_file and m_line for the location.
    [[noreturn]] void fail(const std::string& message)
    {
        throw Failure(m_out.files[m_file] + "(" + std::to_string(m_line) + "): error: " + message);
    }

private:
    // Splits into lines, splices backslash continuations and removes comments,
    // keeping the number of lines.
    std::vector<std::string> logicalLines(const std::string& source)
    {
        // Splits on '\n' only; a trailing '\r' stays in the line and is later lexed as a blank.
        std::vector<std::string> physical;
        size_t b = 0;
        // A source ending in '\n' yields a final empty line, keeping the line count equal to the
        // newline count plus one.
        while (b <= source.size()) {
            size_t e = source.find('\n', b);
            if (e == std::string::npos) {
                physical.push_back(source.substr(b));
                break;
            }
            physical.push_back(source.substr(b, e - b));
            b = e + 1;
        }
        // Lines absorbed by a continuation keep empty slots, so index i still stands for physical
        // line i + 1.
        std::vector<std::string> lines(physical.size());
        for (size_t i = 0; i < physical.size();) {
            size_t start = i;
            std::string joined = physical[i];
            // Accepts both a bare trailing backslash and backslash before '\r'; erasing from the
            // last backslash removes the '\r' too.
            while ((!joined.empty() && joined.back() == '\\') ||
                   (joined.size() >= 2 && joined.back() == '\r' && joined[joined.size() - 2] == '\\')) {
                joined.erase(joined.find_last_of('\\'));
                if (++i >= physical.size())
                    break;
                joined += physical[i];
            }
            lines[start] = joined;
            ++i;
        }
        // inComment carries over between lines, so a block comment spanning lines blanks each of
        // them while every line keeps its place.
        bool inComment = false;
        for (std::string& l : lines) {
            std::string out;
            for (size_t i = 0; i < l.size(); ++i) {
                if (inComment) {
                    if (l[i] == '*' && i + 1 < l.size() && l[i + 1] == '/') {
                        inComment = false;
                        ++i;
                        out += ' ';
                    }
                    continue;
                }
                char c = l[i];
                // Quoted text is copied whole, so comment markers inside a string or character
                // literal are kept.
                if (c == '"' || c == '\'') {
                    size_t j = i + 1;
                    while (j < l.size() && l[j] != c) {
                        if (l[j] == '\\')
                            ++j;
                        ++j;
                    }
                    // Clamps the end so an unclosed quote or a trailing backslash copies only up
                    // to the last character of the line.
                    j = std::min(j, l.size() - 1);
                    out.append(l, i, j - i + 1);
                    i = j;
                } else if (c == '/' && i + 1 < l.size() && l[i + 1] == '/') {
                    break;
                } else if (c == '/' && i + 1 < l.size() && l[i + 1] == '*') {
                    inComment = true;
                    ++i;
                } else {
                    out += c;
                }
            }
            l = std::move(out);
        }
        return lines;
    }

    // Lines are separated, not terminated, by '\n', so N lines give N - 1 newlines; each one
    // records (m_file, m_line) as its origin.
    void emitLine(const std::string& text)
    {
        if (m_out.text.size() + text.size() + 1 > kMaxOutputBytes)
            fail("preprocessed source too large");
        if (!m_out.lines.empty())
            m_out.text += '\n';
        m_out.text += text;
        m_out.lines.push_back({m_file, m_line});
    }

    std::string requireName(const std::vector<Tok>& rest, const std::string& dir)
    {
        if (rest.empty() || rest[0].kind != Kind::Ident)
            fail("#" + dir + " needs a macro name");
        return rest[0].text;
    }

    // A macro is function-like only when '(' follows the name directly: "#define F (x)" has a
    // Space token after F, so it is object-like with the body "(x)".
    void defineFrom(const std::vector<Tok>& rest)
    {
        std::string name = requireName(rest, "define");
        MacroDef d;
        size_t i = 1;
        if (i < rest.size() && rest[i].kind == Kind::Punct && rest[i].text == "(") {
            d.functionLike = true;
            ++i;
            bool expectName = true;
            for (;; ++i) {
                if (i >= rest.size())
                    fail("unterminated parameter list of macro '" + name + "'");
                const Tok& t = rest[i];
                if (t.kind == Kind::Space)
                    continue;
                // ')' closes the list either right after '(' or after a name; in "F(a,)" the ')'
                // comes while a name is expected and params is not empty, which fails.
                if (t.kind == Kind::Punct && t.text == ")" && (!expectName || d.params.empty()))
                    break;
                if (expectName && t.kind == Kind::Ident) {
                    d.params.push_back(t.text);
                    expectName = false;
                } else if (expectName && t.kind == Kind::Punct && t.text == "...") {
                    d.params.push_back("__VA_ARGS__");
                    d.variadic = true;
                    expectName = false;
                } else if (!expectName && t.kind == Kind::Punct && t.text == ",") {
                    expectName = true;
                } else if (!expectName && t.kind == Kind::Punct && t.text == ")") {
                    break;
                } else {
                    fail("bad parameter list of macro '" + name + "'");
                }
            }
            ++i;
        }
        // min covers a define with nothing after the name, which gets an empty body.
        d.body = trimSpaces(std::vector<Tok>(rest.begin() + static_cast<std::ptrdiff_t>(std::min(i, rest.size())),
                                             rest.end()));
        // A redefinition replaces the old definition without any message.
        m_macros[name] = std::move(d);
    }

    void include(const std::vector<Tok>& rest, size_t depth)
    {
        // The tokens are rejoined with normalised spacing and not macro-expanded, so the file name
        // must be written literally in quotes or angle brackets.
        std::string spec = joinText(rest);
        IncludeType type = IncludeType::Local;
        std::string name;
        if (spec.size() >= 2 && spec.front() == '"' && spec.back() == '"') {
            name = spec.substr(1, spec.size() - 2);
        } else if (spec.size() >= 2 && spec.front() == '<' && spec.back() == '>') {
            name = spec.substr(1, spec.size() - 2);
            type = IncludeType::System;
        } else {
            fail("#include expects \"file\" or <file>");
        }
        // The main file runs at depth 0 and this test fails from depth 31 on, so included files
        // reach depth 31 at most.
        if (depth + 1 >= kMaxIncludeDepth)
            fail("#include nested too deeply");
        const void* data = nullptr;
        uint32_t bytes = 0;
        // A handler must exist and Open must succeed; the data is copied into contents before
        // Close, and a null data pointer yields empty contents.
        if (!m_includes || !m_includes->Open(type, name.c_str(), nullptr, &data, &bytes))
            fail("cannot open include file '" + name + "'");
        std::string contents(static_cast<const char*>(data), data ? bytes : 0);
        m_includes->Close(data);
        // The nested run overwrites m_file and m_line; restoring them keeps the origins and
        // messages of the including file's remaining lines right.
        uint32_t parentFile = m_file, parentLine = m_line;
        m_out.files.push_back(name);
        // Macros defined in the included file stay defined afterwards because m_macros is shared,
        // while its conditional stack is separate.
        run(contents, static_cast<uint32_t>(m_out.files.size() - 1), depth + 1);
        m_file = parentFile;
        m_line = parentLine;
    }

    // --- macro expansion -------------------------------------------------
    // Expands one line. Returns false when a macro call's argument list runs
    // past the end of the text (the caller appends the next line).
    bool expandLine(const std::string& text, std::string& out)
    {
        std::vector<Tok> toks = lex(text);
        if (toks.size() > kMaxLineTokens)
            fail("line too long");
        bool complete = true;
        // Passing complete lets an unterminated top-level call be reported back instead of
        // failing.
        std::vector<Tok> result = expand(toks, &complete);
        if (!complete)
            return false;
        out = joinText(result);
        return true;
    }

    // Reads a macro call's arguments from the reversed input, whose back is
    // "(". Consumes through ")"; returns false (consuming nothing) when the
    // list is unterminated.
    static bool readArgs(std::vector<Tok>& stack, std::vector<std::vector<Tok>>& args)
    {
        int level = 0;
        args.assign(1, {});
        // Starts just below '(' and moves toward the front of the reversed input, i.e. forward in
        // the text; "(a, (b, c))" gives two arguments, "a" and " (b, c)", spaces kept for later
        // trimming.
        for (size_t k = stack.size() - 1; k-- > 0;) {
            const Tok& t = stack[k];
            if (t.kind == Kind::Punct) {
                if (t.text == "(") {
                    ++level;
                } else if (t.text == ")") {
                    if (level == 0) {
                        // Removes '(', the arguments and ')' from the stack in one step.
                        stack.resize(k);
                        return true;
                    }
                    --level;
                } else if (t.text == "," && level == 0) {
                    args.emplace_back();
                    continue;
                }
            }
            args.back().push_back(t);
        }
        return false;
    }

    // Keeps the input reversed on a stack whose back is the next token; a replacement is pushed
    // back and rescanned with the rest of the line, so it can name a function-like macro whose
    // arguments follow in the original text.
    std::vector<Tok> expand(const std::vector<Tok>& input, bool* complete)
    {
        struct Depth {
            size_t& d;
            explicit Depth(size_t& v) : d(v) { ++d; }
            ~Depth() { --d; }
        } depth(m_nesting);
        if (m_nesting > kMaxNesting)
            fail("macro expansion nested too deeply");
        std::vector<Tok> out;
        std::vector<Tok> stack(input.rbegin(), input.rend());
        while (!stack.empty()) {
            Tok t = std::move(stack.back());
            stack.pop_back();
            auto it = t.kind == Kind::Ident ? m_macros.find(t.text) : m_macros.end();
            // With "#define X X + 1", X becomes "X + 1" and that inner X has X in its hide set, so
            // it goes out unexpanded instead of looping.
            if (it == m_macros.end() || hidden(t)) {
                out.push_back(std::move(t));
                if (out.size() > kMaxExpandedTokens)
                    fail("macro expansion too large");
                continue;
            }
            if (++m_steps > kMaxExpansions)
                fail("too many macro expansions");
            const MacroDef& m = it->second;
            std::vector<Tok> replacement;
            if (m.functionLike) {
                size_t outBefore = out.size();
                // Spaces after a function-like macro's name are moved out tentatively; if no '('
                // follows, the name is emitted unexpanded.
                while (!stack.empty() && stack.back().kind == Kind::Space) {
                    out.push_back(stack.back());
                    stack.pop_back();
                }
                if (stack.empty() || stack.back().kind != Kind::Punct || stack.back().text != "(") {
                    out.push_back(std::move(t));
                    continue;
                }
                // A '(' follows, so the tentatively emitted spaces are dropped again.
                out.resize(outBefore);
                std::vector<std::vector<Tok>> args;
                // At top level the partial output returns with complete false so run can append
                // the next line; inside an argument or #if expression complete is null and this is
                // an error.
                if (!readArgs(stack, args)) {
                    if (complete)
                        *complete = false;
                    else
                        fail("unterminated argument list of macro '" + t.text + "'");
                    return out;
                }
                // "F()" for a macro without parameters gives one empty argument, which is dropped
                // so the counts match.
                if (args.size() == 1 && trimSpaces(args[0]).empty() && m.params.empty())
                    args.clear();
                // Example: "#define V(a, ...)" called as V(1, 2, 3) gives three arguments; "2, 3"
                // is joined into __VA_ARGS__, leaving two.
                if (m.variadic && args.size() > m.params.size()) {
                    // Fold the extra arguments into __VA_ARGS__.
                    std::vector<Tok>& va = args[m.params.size() - 1];
                    for (size_t k = m.params.size(); k < args.size(); ++k) {
                        va.push_back({Kind::Punct, ",", nullptr});
                        va.insert(va.end(), args[k].begin(), args[k].end());
                    }
                    args.resize(m.params.size());
                } else if (m.variadic && args.size() + 1 == m.params.size()) {
                    args.emplace_back();
                }
                if (args.size() != m.params.size())
                    fail("macro '" + t.text + "' expects " + std::to_string(m.params.size()) + " arguments, got " +
                         std::to_string(args.size()));
                replacement = substitute(m, args);
            } else {
                replacement = m.body;
            }
            // The new set extends the call token's own set, so names already hidden at the call
            // site stay hidden inside the replacement.
            HideSet hs = withName(t.hide, t.text);
            // Rescan the replacement together with the rest of the line.
            if (stack.size() + replacement.size() > kMaxExpandedTokens)
                fail("macro expansion too large");
            // Pushed in reverse so the first replacement token ends on top of the stack.
            for (auto r = replacement.rbegin(); r != replacement.rend(); ++r) {
                if (r->kind == Kind::Ident)
                    r->hide = hs;
                stack.push_back(std::move(*r));
            }
        }
        return out;
    }

    // Builds a function-like macro's replacement: '#' before a parameter stringizes, '##' pastes,
    // any other parameter becomes its separately expanded argument, and remaining body tokens are
    // copied.
    std::vector<Tok> substitute(const MacroDef& m, const std::vector<std::vector<Tok>>& args)
    {
        auto paramIndex = [&](const Tok& t) -> int {
            if (t.kind != Kind::Ident)
                return -1;
            for (size_t k = 0; k < m.params.size(); ++k)
                if (m.params[k] == t.text)
                    return static_cast<int>(k);
            return -1;
        };
        auto nextNonSpace = [&](size_t k) {
            while (k < m.body.size() && m.body[k].kind == Kind::Space)
                ++k;
            return k;
        };
        std::vector<Tok> out;
        for (size_t k = 0; k < m.body.size(); ++k) {
            const Tok& t = m.body[k];
            // With argument  a "b"  the result is "a \"b\""; a '#' not followed by a parameter is
            // copied as an ordinary token.
            if (t.kind == Kind::Punct && t.text == "#") {
                size_t q = nextNonSpace(k + 1);
                int p = q < m.body.size() ? paramIndex(m.body[q]) : -1;
                if (p >= 0) {
                    std::string s = "\"";
                    for (char c : joinText(trimSpaces(args[static_cast<size_t>(p)]))) {
                        if (c == '"' || c == '\\')
                            s += '\\';
                        s += c;
                    }
                    out.push_back({Kind::String, s + "\"", nullptr});
                    k = q;
                    continue;
                }
            }
            // Spaces before '##' are dropped, the last output token's text is joined to the first
            // right-hand token and relexed, and further argument tokens follow; "x ## 1" with x =
            // foo gives foo1.
            if (t.kind == Kind::Punct && t.text == "##") {
                while (!out.empty() && out.back().kind == Kind::Space)
                    out.pop_back();
                size_t q = nextNonSpace(k + 1);
                // A '##' at the very end of the body ends the replacement there.
                if (q >= m.body.size())
                    break;
                std::vector<Tok> right;
                int p = paramIndex(m.body[q]);
                if (p >= 0)
                    right = trimSpaces(args[static_cast<size_t>(p)]);
                else
                    right.push_back(m.body[q]);
                std::string left = out.empty() ? std::string() : out.back().text;
                if (!out.empty())
                    out.pop_back();
                std::string pasted = left + (right.empty() ? std::string() : right.front().text);
                for (Tok& r : lex(pasted))
                    out.push_back(std::move(r));
                for (size_t r = 1; r < right.size(); ++r)
                    out.push_back(right[r]);
                k = q;
                continue;
            }
            int p = paramIndex(t);
            if (p >= 0) {
                size_t q = nextNonSpace(k + 1);
                // Arguments next to '##' are inserted unexpanded; others are expanded on their own
                // with a null complete, so an unterminated call inside an argument is an error.
                bool pastedAfter = q < m.body.size() && m.body[q].kind == Kind::Punct && m.body[q].text == "##";
                const std::vector<Tok>& arg = args[static_cast<size_t>(p)];
                std::vector<Tok> value = pastedAfter ? trimSpaces(arg) : expand(trimSpaces(arg), nullptr);
                out.insert(out.end(), value.begin(), value.end());
                continue;
            }
            out.push_back(t);
        }
        return out;
    }

    // --- #if expressions -------------------------------------------------
    bool evaluate(const std::vector<Tok>& rest)
    {
        // Replaces "defined NAME" and "defined(NAME)" by 1 or 0 before expansion, so the named
        // macro is tested, not expanded.
        std::vector<Tok> pre;
        for (size_t k = 0; k < rest.size(); ++k) {
            const Tok& t = rest[k];
            if (t.kind == Kind::Ident && t.text == "defined") {
                size_t q = k + 1;
                while (q < rest.size() && rest[q].kind == Kind::Space)
                    ++q;
                bool paren = q < rest.size() && rest[q].text == "(";
                if (paren)
                    for (++q; q < rest.size() && rest[q].kind == Kind::Space;)
                        ++q;
                if (q >= rest.size() || rest[q].kind != Kind::Ident)
                    fail("'defined' needs a macro name");
                bool d = m_macros.count(rest[q].text) != 0;
                if (paren) {
                    for (++q; q < rest.size() && rest[q].kind == Kind::Space;)
                        ++q;
                    if (q >= rest.size() || rest[q].text != ")")
                        fail("missing ')' after 'defined'");
                }
                pre.push_back({Kind::Number, d ? "1" : "0", nullptr});
                k = q;
            } else {
                pre.push_back(t);
            }
        }
        // A null complete makes an unterminated macro call in an #if an error rather than a reason
        // to read the next line.
        std::vector<Tok> expanded = expand(pre, nullptr);
        m_expr.clear();
        for (Tok& t : expanded)
            if (t.kind != Kind::Space)
                m_expr.push_back(std::move(t));
        if (m_expr.empty())
            fail("#if with no expression");
        m_pos = 0;
        int64_t v = ternary();
        // Tokens left after a full expression, as in "#if 1 2", are an error.
        if (m_pos != m_expr.size())
            fail("unexpected '" + m_expr[m_pos].text + "' in #if expression");
        return v != 0;
    }

    bool accept(const char* p)
    {
        if (m_pos < m_expr.size() && m_expr[m_pos].kind == Kind::Punct && m_expr[m_pos].text == p) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Right-associative: "a ? b : c ? d : e" groups as a ? b : (c ? d : e); both branches are
    // parsed and evaluated, so an error in either fails the directive.
    int64_t ternary()
    {
        int64_t c = binary(0);
        if (accept("?")) {
            int64_t a = ternary();
            if (!accept(":"))
                fail("missing ':' in #if expression");
            int64_t b = ternary();
            return c ? a : b;
        }
        return c;
    }

    // Higher numbers bind tighter; -1 marks punctuation that is no binary operator, which makes
    // binary stop there.
    static int precedence(const std::string& op)
    {
        static const std::pair<const char*, int> table[] = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5},  {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9},  {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        for (const auto& [name, prec] : table)
            if (op == name)
                return prec;
        return -1;
    }

    // Precedence climbing: the right operand is parsed at prec + 1, giving left associativity; "1
    // - 2 - 3" yields -4, and in "1 + 2 * 3" the right side takes 2 * 3 first, giving 7.
    int64_t binary(int minPrec)
    {
        int64_t lhs = unary();
        for (;;) {
            if (m_pos >= m_expr.size() || m_expr[m_pos].kind != Kind::Punct)
                return lhs;
            std::string op = m_expr[m_pos].text;
            int prec = precedence(op);
            if (prec < 0 || prec < minPrec)
                return lhs;
            ++m_pos;
            int64_t rhs = binary(prec + 1);
            lhs = apply(op, lhs, rhs);
        }
    }

    // Works in int64_t; +, -, * and << go through uint64_t so overflow wraps, and shift counts are
    // masked to 0..63, so 1 << 64 gives 1.
    int64_t apply(const std::string& op, int64_t a, int64_t b)
    {
        auto u = [](int64_t x) { return static_cast<uint64_t>(x); };
        auto s = [](uint64_t x) { return static_cast<int64_t>(x); };
        if (op == "||") return (a || b) ? 1 : 0;
        if (op == "&&") return (a && b) ? 1 : 0;
        if (op == "|") return a | b;
        if (op == "^") return a ^ b;
        if (op == "&") return a & b;
        if (op == "==") return a == b;
        if (op == "!=") return a != b;
        if (op == "<") return a < b;
        if (op == ">") return a > b;
        if (op == "<=") return a <= b;
        if (op == ">=") return a >= b;
        if (op == "<<") return s(u(a) << (u(b) & 63));
        if (op == ">>") return a >> (u(b) & 63);
        if (op == "+") return s(u(a) + u(b));
        if (op == "-") return s(u(a) - u(b));
        if (op == "*") return s(u(a) * u(b));
        // Only '/' and '%' reach this point.
        if (b == 0)
            fail("division by zero in #if expression");
        // INT64_MIN / -1 does not fit in int64_t, so it yields INT64_MIN and a remainder of 0.
        if (a == INT64_MIN && b == -1)
            return op == "/" ? a : 0;
        return op == "/" ? a / b : a % b;
    }

    int64_t unary()
    {
        struct Depth {
            size_t& d;
            explicit Depth(size_t& v) : d(v) { ++d; }
            ~Depth() { --d; }
        } depth(m_nesting);
        if (m_nesting > kMaxNesting)
            fail("#if expression nested too deeply");
        if (accept("!")) return !unary();
        if (accept("~")) return ~unary();
        // Negates through uint64_t so negating INT64_MIN wraps instead of overflowing.
        if (accept("-")) return static_cast<int64_t>(0 - static_cast<uint64_t>(unary()));
        if (accept("+")) return unary();
        if (accept("(")) {
            int64_t v = ternary();
            if (!accept(")"))
                fail("missing ')' in #if expression");
            return v;
        }
        if (m_pos >= m_expr.size())
            fail("unexpected end of #if expression");
        const Tok& t = m_expr[m_pos++];
        // An identifier left after expansion is 0 unless it is the word true, so "#if FOO" with
        // FOO undefined is false.
        if (t.kind == Kind::Ident)
            return t.text == "true" ? 1 : 0; // undefined names count as 0
        if (t.kind == Kind::Number) {
            std::string digits = t.text;
            // Suffixes u, U, l and L are dropped; base 0 then reads "0x10UL" as 16 and "010" as 8.
            while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' ||
                                       digits.back() == 'L'))
                digits.pop_back();
            try {
                size_t used = 0;
                uint64_t v = std::stoull(digits, &used, 0);
                // All characters must be consumed, so "1.5" or "08" are rejected; values above
                // INT64_MAX become negative through the cast.
                if (used == digits.size())
                    return static_cast<int64_t>(v);
            } catch (const std::exception&) {
            }
            fail("invalid integer '" + t.text + "' in #if expression");
        }
        // Strings and punctuation that are not operators cannot start a term.
        fail("unexpected '" + t.text + "' in #if expression");
    }

    IncludeHandler* m_includes;
    PreprocessedSource& m_out;
    // Shared by the main file and every included file for the whole run.
    std::map<std::string, MacroDef> m_macros;
    uint32_t m_file = 0;
    uint32_t m_line = 0;
    // Counts replacements over everything this Processor expands and is never reset.
    size_t m_steps = 0;
    // Shared by expand and unary so both kinds of recursion count against kMaxNesting.
    size_t m_nesting = 0;
    // Current #if expression without spaces; m_pos indexes the next unread token.
    std::vector<Tok> m_expr;
    size_t m_pos = 0;
};

} // namespace

// --- 4. Entry point ----------------------------------------------------------
bool Preprocess(const std::string& source, const std::string& sourceName, const std::vector<Macro>& macros,
                IncludeHandler* includes, PreprocessedSource& out, std::string& errors)
{
    // Starts from an empty result so nothing from an earlier call remains.
    out = PreprocessedSource();
    // files[0] is the main source, named "memory" when no name is given, as Where also uses.
    out.files.push_back(sourceName.empty() ? std::string("memory") : sourceName);
    Processor p(includes, out);
    try {
        // Caller macros are object-like and defined before the source runs, so the source can
        // #undef or redefine them.
        for (const Macro& m : macros)
            p.define(m.name, m.definition);
        p.run(source, 0, 0);
    } catch (const Failure& f) {
        errors += f.what();
        errors += '\n';
        // On failure text and lines are emptied while files keeps its names; the message is
        // appended to errors rather than replacing it.
        out.text.clear();
        out.lines.clear();
        return false;
    }
    return true;
}

} // namespace fendrel::fx
