// The effect-file parser (EffectParser.h).
//
// Contents
//   1. Variables and lookups: value sizes, functions, structs and parameters
//      by name
//   2. Tokens and shader-text edits: limits, tokenize, the edits and pending
//      declarations that turn effect text into shader text
//   3. Parser: a recursive descent over the tokens, in the sections marked
//      inside the class: token helpers, types, structs and typedefs,
//      declarations, constant expressions, functions, techniques, shader text
//      (with the second names of untyped samplers), legacy HLSL (rewrites of
//      what the old compiler accepted and the shader compiler does not)
//   4. Entry points: ParseEffect, ParseEffectSource
#include "platform/fx/EffectParser.h"
#include "platform/fx/TextCompare.h"
#include "platform/gfx/GfxTypes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

namespace fendrel::fx {

// --- 1. Variables and lookups ------------------------------------------------
uint32_t Variable::ComponentCount() const
{
    // A struct's count is the sum of each member's components times its element count, with 0
    // elements counting as 1; for struct { float3 a; float2 b[2]; } that is 3 + 2 * 2 = 7. The
    // struct's own element count is applied by ByteSize, not here.
    if (parameterClass == ParameterClass::Struct) {
        uint32_t n = 0;
        for (const Variable& m : members)
            n += m.ComponentCount() * std::max<uint32_t>(1, m.elements);
        return n;
    }
    // Objects have no numeric components; the bytes they take are counted by ByteSize.
    if (parameterClass == ParameterClass::Object)
        return 0;
    return rows * columns;
}

// Four bytes per component per element, 0 elements counting as one: float4x4 m[2] is 16 * 4 * 2 =
// 128 bytes. Objects take 4 bytes per element whatever their type.
uint32_t Variable::ByteSize() const
{
    uint32_t count = std::max<uint32_t>(1, elements);
    if (parameterClass == ParameterClass::Object)
        return 4 * count;
    return ComponentCount() * 4 * count;
}

// This lookup and the two below are linear, case-sensitive scans by exact name; the first match
// wins and null means absent.
const Function* ParsedEffect::FindFunction(const std::string& name) const
{
    for (const Function& f : functions)
        if (f.name == name)
            return &f;
    return nullptr;
}

const StructDef* ParsedEffect::FindStruct(const std::string& name) const
{
    for (const StructDef& s : structs)
        if (s.name == name)
            return &s;
    return nullptr;
}

const Variable* ParsedEffect::FindParameter(const std::string& name) const
{
    for (const Variable& v : parameters)
        if (v.name == name)
            return &v;
    return nullptr;
}

// --- 2. Tokens and shader-text edits -----------------------------------------
namespace {

// Caps array sizes, constant element indices and the number of shaders in a shader array.
constexpr uint32_t kMaxElements = 65536;
// Depth limit for constant expressions, charged by each Nesting, so deeply nested or chained
// operators fail with a message instead of exhausting the stack.
constexpr size_t kMaxNesting = 64;
// Numeric components of one variable's value (4 MB), and of an initial value.
constexpr uint64_t kMaxComponents = 1u << 20;

// Carries a complete "file(line): error: ..." message. It is caught around each technique, around
// static initialisers and in ParseEffect; anywhere else it ends the whole parse.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class TK { Ident, Number, String, Punct, End };

struct Token {
    TK kind;
    std::string text;
    size_t begin, end;
    uint32_t line;
};

// Splits the preprocessed text into tokens that keep their byte range in the text, used later to
// build the edits that make shader text, and their line, given to Where. The list always ends with
// one End token at offset n, which peek and next rely on to never run past the end.
std::vector<Token> tokenize(const std::string& s)
{
    std::vector<Token> out;
    size_t i = 0, n = s.size();
    // Lines count from 0 and advance only on '\n'; Where turns this count into the location shown
    // in messages.
    uint32_t line = 0;
    bool lineStart = true;
    static const char* const kPunct2[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "++", "--", "+=",
                                          "-=", "*=", "/=", "::"};
    while (i < n) {
        char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // A '#' as the first non-blank character of a line drops the rest of that line from the
        // tokens only; the text itself stays in the source and so reaches the shader text.
        if (c == '#' && lineStart) { // #pragma lines are the shader compiler's
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        lineStart = false;
        size_t b = i;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
                ++i;
            out.push_back({TK::Ident, s.substr(b, i - b), b, i, line});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // Letters, digits and dots are all taken, so suffixes (1.0f) and malformed numbers
            // (1.2.3) become one token that parseNumber accepts or rejects. A sign is taken only
            // after an exponent 'e' and never in hex, so 0x1e+2 splits at '+'.
            bool hex = c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X');
            while (i < n) {
                char d = s[i];
                if (std::isalnum(static_cast<unsigned char>(d)) || d == '.' ||
                    (!hex && (d == '+' || d == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E')))
                    ++i;
                else
                    break;
            }
            out.push_back({TK::Number, s.substr(b, i - b), b, i, line});
        } else if (c == '"') {
            std::string text;
            ++i;
            while (i < n && s[i] != '"' && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n && s[i + 1] != '\n') {
                    char e = s[++i];
                    text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    text += s[i];
                }
                ++i;
            }
            if (i < n && s[i] == '"')
                ++i;
            out.push_back({TK::String, text, b, i, line});
        } else {
            // Two characters are taken only for the pairs in kPunct2; anything else, including
            // characters no rule knows, becomes a one-character token.
            size_t len = 1;
            for (const char* p : kPunct2)
                if (s.compare(i, 2, p) == 0)
                    len = 2;
            i += len;
            out.push_back({TK::Punct, s.substr(b, len), b, i, line});
        }
    }
    out.push_back({TK::End, "", n, n, line});
    return out;
}

// Replaces source bytes [begin, end) with replacement when finish builds the shader text; an empty
// replacement deletes the range.
struct Edit {
    size_t begin, end;
    std::string replacement;
};

// A global declaration statement whose shader text is regenerated after
// parsing (sampler types are only known once every function was seen).
struct PendingDecl {
    // begin and end span the whole statement from its first token through the ';'. keep is set for
    // static declarations, which stay as written; parameters holds the indices into
    // ParsedEffect::parameters of the declarators this statement added.
    size_t begin, end;
    bool keep;
    std::vector<size_t> parameters;
};

// functionIndex is filled in only when the function's body has been read and the function is
// added.
struct SamplerParamEdit {
    size_t begin, end; // the "sampler" type token of a function parameter
    std::string name;
    size_t functionIndex;
};

using Values = std::vector<double>;

// --- 3. Parser ---------------------------------------------------------------
class Parser {
public:
    // The whole source is tokenized up front; effect is both the input (its source text) and the
    // output the parser fills.
    Parser(ParsedEffect& effect, std::string& messages)
        : m_fx(effect), m_messages(messages), m_tokens(tokenize(effect.source.text))
    {
    }

    // Dispatches each top-level item on its first token. Every technique's text is removed from
    // the shader text by an edit from its keyword to the last token read. A technique that fails
    // is re-read from its keyword by skipTechnique and kept with its error; a failure anywhere
    // else leaves run and fails the whole parse in ParseEffect.
    void run()
    {
        while (peek().kind != TK::End) {
            const Token& t = peek();
            if (t.kind == TK::Punct && t.text == ";") {
                next();
            } else if (t.kind == TK::Punct && t.text == "[") {
                // Bracketed attributes before a function are skipped whole and left in the shader
                // text.
                skipBalanced("[", "]"); // function attributes
            } else if (t.kind == TK::Ident &&
                       (EqualNoCase(t.text, "technique") || EqualNoCase(t.text, "technique9") ||
                        EqualNoCase(t.text, "technique10") || EqualNoCase(t.text, "technique11"))) {
                size_t begin = t.begin;
                size_t first = m_pos;
                try {
                    parseTechnique();
                } catch (const Failure& f) {
                    // Kept as a technique that is not valid; the rest of
                    // the effect may still be usable.
                    m_pos = first;
                    skipTechnique(f.what());
                }
                m_edits.push_back({begin, m_tokens[m_pos - 1].end, ""});
            } else if (t.kind == TK::Ident && t.text == "struct" && peek(2).text == "{") {
                parseStruct();
            } else if (t.kind == TK::Ident && t.text == "typedef") {
                parseTypedef();
            } else if (t.kind == TK::Ident && (t.text == "cbuffer" || t.text == "tbuffer")) {
                fail(t, "'" + t.text + "' blocks are not supported in effects");
            } else {
                parseDeclaration();
            }
        }
        // Runs only after all input was read, because sampler types and the rewrites depend on
        // every function having been seen.
        finish();
    }

private:
    // --- token helpers ---------------------------------------------------
    const Token& peek(size_t k = 0) const
    {
        // Lookahead past the end is clamped to the End token, so any peek(k) is safe.
        size_t i = std::min(m_pos + k, m_tokens.size() - 1);
        return m_tokens[i];
    }
    const Token& next()
    {
        // Never advances past End, so a loop waiting for a token must test for TK::End itself or
        // use expect, which fails there.
        const Token& t = m_tokens[std::min(m_pos, m_tokens.size() - 1)];
        if (m_pos < m_tokens.size() - 1)
            ++m_pos;
        return t;
    }
    bool isPunct(const char* p, size_t k = 0) const { return peek(k).kind == TK::Punct && peek(k).text == p; }
    bool accept(const char* p)
    {
        if (isPunct(p)) {
            next();
            return true;
        }
        return false;
    }
    void expect(const char* p)
    {
        if (!accept(p))
            fail(peek(), std::string("expected '") + p + "' but found " + describe(peek()));
    }
    std::string expectIdent(const char* what)
    {
        if (peek().kind != TK::Ident)
            fail(peek(), std::string("expected ") + what + " but found " + describe(peek()));
        return next().text;
    }
    static std::string describe(const Token& t)
    {
        if (t.kind == TK::End)
            return "end of file";
        if (t.kind == TK::String)
            return "a string";
        return "'" + t.text + "'";
    }
    // The location comes from the token's line, so errors are reported at the token passed, which
    // need not be the current one.
    [[noreturn]] void fail(const Token& t, const std::string& message)
    {
        throw Failure(m_fx.source.Where(t.line) + ": error: " + message);
    }
    // One level of expression nesting for as long as it lives; the level is
    // given back however the expression ends, errors included, because a
    // failed static initialiser is skipped and parsing goes on.
    class Nesting {
    public:
        // Checks before incrementing, so at most kMaxNesting levels open; when the check throws,
        // the constructor does not finish, no destructor runs and the depth stays unchanged, which
        // keeps the count right.
        explicit Nesting(Parser& parser) : m_depth(parser.m_depth)
        {
            if (m_depth >= kMaxNesting)
                parser.fail(parser.peek(), "expression nested too deeply");
            ++m_depth;
        }
        ~Nesting() { --m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        size_t& m_depth;
    };
    static bool isNullName(const Token& t) { return t.kind == TK::Ident && EqualNoCase(t.text, "NULL"); }
    // Keywords the old effect compiler read in any letter case.
    static bool isKeyword(const Token& t, const char* word) { return t.kind == TK::Ident && EqualNoCase(t.text, word); }
    void warn(const Token& t, const std::string& message)
    {
        m_messages += m_fx.source.Where(t.line) + ": warning: " + message + "\n";
    }
    // Consumes from the opening token through its matching close, counting only this one pair, so
    // other kinds of bracket inside are not matched. Reaching End fails at the opening token's
    // line.
    void skipBalanced(const char* open, const char* close)
    {
        const Token& start = peek();
        expect(open);
        size_t depth = 1;
        while (depth > 0) {
            if (peek().kind == TK::End)
                fail(start, std::string("missing '") + close + "'");
            if (isPunct(open))
                ++depth;
            else if (isPunct(close))
                --depth;
            next();
        }
    }
    // Joins the token texts with single spaces, re-quoting strings without restoring their
    // escapes. The result is a normalised spelling used for type text and shader arguments, not a
    // copy of the source.
    std::string textOf(size_t firstToken, size_t endToken) const
    {
        std::string s;
        for (size_t i = firstToken; i < endToken; ++i) {
            if (!s.empty())
                s += ' ';
            s += m_tokens[i].kind == TK::String ? "\"" + m_tokens[i].text + "\"" : m_tokens[i].text;
        }
        return s;
    }

    // --- types -----------------------------------------------------------
    struct TypeSpec {
        // proto is the type as far as the type name decides it; each declarator copies it and adds
        // its own name, array size, semantic and value. majorText keeps row_major or column_major
        // for regenerated declarations.
        Variable proto;
        bool isStatic = false;
        bool isShared = false;
        bool isConst = false;
        bool hasMajor = false;
        std::string majorText;
    };

    // Matches the bases as prefixes in table order, and the rest of the name must be empty
    // (scalar), one digit 1 to 4 (vector, cols set) or "RxC" (matrix): float3x4 gives rows 3, cols
    // 4, while float5 matches no form and is rejected. uint and dword read as Int; half and double
    // read as Float.
    static bool parseNumericName(const std::string& name, ParameterType& type, uint32_t& rows, uint32_t& cols,
                                 bool& isVector, bool& isMatrix)
    {
        static const std::pair<const char*, ParameterType> bases[] = {
            {"bool", ParameterType::Bool},          {"int", ParameterType::Int},
            {"uint", ParameterType::Int},           {"dword", ParameterType::Int},
            {"half", ParameterType::Float},         {"float", ParameterType::Float},
            {"double", ParameterType::Float},       {"min16float", ParameterType::Float},
            {"min10float", ParameterType::Float},   {"min16int", ParameterType::Int},
            {"min12int", ParameterType::Int},       {"min16uint", ParameterType::Int}};
        for (const auto& [base, t] : bases) {
            size_t n = std::strlen(base);
            if (name.compare(0, n, base) != 0)
                continue;
            std::string rest = name.substr(n);
            type = t;
            rows = cols = 1;
            isVector = isMatrix = false;
            if (rest.empty())
                return true;
            auto digit = [](char c) { return c >= '1' && c <= '4'; };
            if (rest.size() == 1 && digit(rest[0])) {
                cols = static_cast<uint32_t>(rest[0] - '0');
                isVector = true;
                return true;
            }
            if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
                rows = static_cast<uint32_t>(rest[0] - '0');
                cols = static_cast<uint32_t>(rest[2] - '0');
                isMatrix = true;
                return true;
            }
        }
        return false;
    }

    // Parses modifiers and a type name. Returns false (consuming nothing)
    // when the tokens do not start a type.
    bool parseType(TypeSpec& spec)
    {
        size_t save = m_pos;
        bool rowMajor = false, colMajor = false;
        for (;;) {
            const std::string& w = peek().text;
            if (peek().kind != TK::Ident)
                break;
            if (w == "static") spec.isStatic = true;
            else if (w == "shared") spec.isShared = true;
            else if (w == "const") spec.isConst = true;
            else if (w == "row_major") rowMajor = true;
            else if (w == "column_major") colMajor = true;
            else if (w == "uniform" || w == "extern" || w == "volatile" || w == "inline" || w == "precise" ||
                     w == "groupshared" || w == "snorm" || w == "unorm")
                ;
            else
                break;
            next();
        }
        if (peek().kind != TK::Ident) {
            m_pos = save;
            return false;
        }
        Variable& v = spec.proto;
        std::string w = peek().text;
        auto it = m_typedefs.find(w);
        if (it != m_typedefs.end()) {
            next();
            Variable keep = it->second;
            v = keep;
        } else if (ParameterType t; parseNumericCall(w, t, v)) {
            // handled: numeric scalar/vector/matrix name
        } else if (EqualNoCase(w, "vector") || EqualNoCase(w, "matrix")) {
            next();
            bool isMatrix = EqualNoCase(w, "matrix");
            v.type = ParameterType::Float;
            v.rows = isMatrix ? 4 : 1;
            v.columns = 4;
            if (accept("<")) {
                std::string base = expectIdent("a component type");
                uint32_t r = 1, c = 1;
                bool iv, im;
                ParameterType bt;
                if (!parseNumericName(base, bt, r, c, iv, im) || iv || im)
                    fail(peek(), "bad component type '" + base + "'");
                v.type = bt;
                expect(",");
                uint32_t a = smallInt(), b = 1;
                if (isMatrix) {
                    expect(",");
                    b = smallInt();
                    v.rows = a;
                    v.columns = b;
                } else {
                    v.columns = a;
                }
                expect(">");
            }
            v.parameterClass = isMatrix ? ParameterClass::MatrixColumns : ParameterClass::Vector;
            v.typeName = isMatrix ? (base(v.type) + std::to_string(v.rows) + "x" + std::to_string(v.columns))
                                  : (base(v.type) + std::to_string(v.columns));
        } else if (objectType(w, v.type)) {
            next();
            v.parameterClass = ParameterClass::Object;
            v.typeName = w;
        } else if (w == "void") {
            next();
            v.type = ParameterType::Void;
            v.typeName = w;
        } else if (const StructDef* s = m_fx.FindStruct(w)) {
            next();
            // A struct type is a copy of the template Variable made by parseStruct, members
            // included.
            v = m_structVars[s->name];
        } else if (w == "struct" && peek(1).kind == TK::Ident && m_fx.FindStruct(peek(1).text)) {
            next();
            v = m_structVars[next().text];
        } else {
            m_pos = save;
            return false;
        }
        // Only row_major on its own turns a matrix into MatrixRows; matrices otherwise stay
        // MatrixColumns.
        if (v.parameterClass == ParameterClass::MatrixColumns && rowMajor && !colMajor) {
            v.parameterClass = ParameterClass::MatrixRows;
            v.rowMajor = true;
        }
        if (rowMajor || colMajor) {
            spec.hasMajor = true;
            spec.majorText = rowMajor ? "row_major" : "column_major";
        }
        return true;
    }

    // Reads one numeric type name: matrices become MatrixColumns until row_major changes them, and
    // the type name stays as written.
    bool parseNumericCall(const std::string& w, ParameterType& t, Variable& v)
    {
        uint32_t r, c;
        bool isVector, isMatrix;
        if (!parseNumericName(w, t, r, c, isVector, isMatrix))
            return false;
        next();
        v.type = t;
        v.rows = r;
        v.columns = c;
        v.parameterClass = isMatrix ? ParameterClass::MatrixColumns
                                    : isVector ? ParameterClass::Vector : ParameterClass::Scalar;
        v.typeName = w;
        return true;
    }

    static std::string base(ParameterType t)
    {
        return t == ParameterType::Bool ? "bool" : t == ParameterType::Int ? "int" : "float";
    }

    static bool objectType(const std::string& w, ParameterType& t)
    {
        static const std::pair<const char*, ParameterType> names[] = {
            {"string", ParameterType::String},        {"texture", ParameterType::Texture},
            {"texture1D", ParameterType::Texture1D},  {"texture2D", ParameterType::Texture2D},
            {"texture3D", ParameterType::Texture3D},  {"textureCUBE", ParameterType::TextureCube},
            {"sampler", ParameterType::Sampler},      {"sampler1D", ParameterType::Sampler1D},
            {"sampler2D", ParameterType::Sampler2D},  {"sampler3D", ParameterType::Sampler3D},
            {"samplerCUBE", ParameterType::SamplerCube}, {"sampler_state", ParameterType::Sampler},
            {"SamplerState", ParameterType::Sampler}, {"VertexShader", ParameterType::VertexShader},
            {"PixelShader", ParameterType::PixelShader}};
        for (const auto& [name, type] : names)
            if (EqualNoCase(w, name)) {
                t = type;
                return true;
            }
        return false;
    }

    // Reads a whole constant expression, which must be one integral value from 0 to kMaxElements;
    // the error points at the expression's first token.
    uint32_t smallInt()
    {
        const Token& t = peek();
        Values v = constantExpression();
        if (v.size() != 1 || v[0] < 0 || v[0] > kMaxElements || v[0] != std::floor(v[0]))
            fail(t, "expected a small non-negative integer");
        return static_cast<uint32_t>(v[0]);
    }

    // --- structs and typedefs --------------------------------------------
    void parseStruct()
    {
        // Members take the modifiers before their type (interpolation qualifiers) as text, and the
        // type text from the tokens after them; each declarator adds its own array size and
        // semantic. The struct is stored twice: as a StructDef for the shader text and as a
        // template Variable in m_structVars for parseType. A variable declared after the closing
        // brace is refused, and so is a second definition of the same name.
        next(); // struct
        const Token& nameTok = peek();
        StructDef def;
        def.name = expectIdent("a struct name");
        if (m_fx.FindStruct(def.name))
            fail(nameTok, "struct '" + def.name + "' redefined");
        Variable sv;
        sv.parameterClass = ParameterClass::Struct;
        sv.type = ParameterType::Void;
        sv.typeName = def.name;
        sv.line = nameTok.line;
        expect("{");
        while (!accept("}")) {
            TypeSpec spec;
            const Token& at = peek();
            size_t typeBegin = m_pos;
            std::string interp;
            while (peek().kind == TK::Ident &&
                   (peek().text == "linear" || peek().text == "centroid" || peek().text == "nointerpolation" ||
                    peek().text == "noperspective" || peek().text == "sample")) {
                interp += next().text + " ";
            }
            size_t afterInterp = m_pos;
            if (!parseType(spec))
                fail(at, "expected a member type but found " + describe(at));
            std::string typeText = textOf(afterInterp, m_pos);
            (void)typeBegin;
            do {
                StructMember m;
                m.modifiers = interp;
                m.type = typeText;
                Variable mv = spec.proto;
                mv.line = peek().line;
                m.name = mv.name = expectIdent("a member name");
                if (isPunct("[")) {
                    next();
                    mv.elements = smallInt();
                    if (mv.elements == 0)
                        fail(peek(), "array size must be positive");
                    expect("]");
                    m.arraySuffix = "[" + std::to_string(mv.elements) + "]";
                }
                if (accept(":")) {
                    m.semantic = mv.semantic = expectIdent("a semantic");
                }
                def.members.push_back(m);
                sv.members.push_back(mv);
            } while (accept(","));
            expect(";");
        }
        sv.flags = 0;
        m_structVars[def.name] = sv;
        m_fx.structs.push_back(std::move(def));
        if (peek().kind == TK::Ident)
            fail(peek(), "declare variables of struct '" + sv.typeName + "' separately");
        accept(";");
    }

    // Maps the new name to the type's proto; a later typedef of the same name replaces it. Only a
    // single name may follow the type: an array size or a second name fails at the ';'.
    void parseTypedef()
    {
        const Token& at = next();
        TypeSpec spec;
        if (!parseType(spec))
            fail(at, "expected a type after 'typedef'");
        std::string name = expectIdent("a type name");
        expect(";");
        m_typedefs[name] = spec.proto;
    }

    // --- declarations ----------------------------------------------------
    void parseDeclaration()
    {
        // After the type, storage modifiers are dropped from the type text; a '(' after the name
        // makes a function. Otherwise each declarator becomes either a static, which with an
        // initial value joins m_constants for later expressions, or a parameter, which is refused
        // when redefined and whose initial value is a constant as well. m_majorText grows with
        // parameters so that both stay indexed alike; the statement's range goes to m_pending for
        // finish to rewrite.
        const Token& first = peek();
        size_t begin = first.begin;
        TypeSpec spec;
        size_t typeStart = m_pos;
        if (!parseType(spec))
            fail(first, "unexpected " + describe(first));
        // The return type as written, without storage modifiers.
        size_t typeTokens = typeStart;
        // static, inline, uniform and extern are stripped only as leading words; const and the
        // major keywords stay in the type text.
        while (typeTokens < m_pos && (m_tokens[typeTokens].text == "static" || m_tokens[typeTokens].text == "inline" ||
                                      m_tokens[typeTokens].text == "uniform" || m_tokens[typeTokens].text == "extern"))
            ++typeTokens;
        std::string typeText = textOf(typeTokens, m_pos);
        const Token& nameTok = peek();
        std::string name = expectIdent("a name");
        if (isPunct("(")) {
            parseFunction(name, typeText, nameTok);
            return;
        }
        PendingDecl decl{begin, 0, spec.isStatic, {}};
        for (;;) {
            Variable v = spec.proto;
            v.name = name;
            v.line = nameTok.line;
            if (spec.isShared)
                v.flags |= ParameterShared;
            parseDeclarator(v, spec);
            if (spec.isStatic) {
                // Statics without a value never become constants; their element count is kept so
                // an element can be sliced out in referenceValue.
                if (v.type != ParameterType::Void && !v.value.empty()) {
                    m_constants[v.name] = toValues(v);
                    m_constantElements[v.name] = std::max<uint32_t>(1, v.elements);
                }
            } else {
                // Only parameters are checked for redefinition; statics are left to the shader
                // compiler.
                if (m_fx.FindParameter(v.name))
                    fail(nameTok, "redefinition of '" + v.name + "'");
                decl.parameters.push_back(m_fx.parameters.size());
                m_majorText.push_back(spec.majorText);
                m_fx.parameters.push_back(std::move(v));
                if (!m_fx.parameters.back().value.empty())
                    m_constants[name] = toValues(m_fx.parameters.back());
            }
            if (accept(",")) {
                name = expectIdent("a name");
                continue;
            }
            const Token& endTok = peek();
            expect(";");
            decl.end = endTok.end;
            break;
        }
        m_pending.push_back(std::move(decl));
    }

    // [n], or [] sized by the initialiser; static arrays may have several
    // sizes ([2][3]: their text stays as written for the shader compiler,
    // their value is kept flat). Returns true for [].
    bool parseArraySize(Variable& v, bool allowSeveral)
    {
        // Sizes multiply into one flat element count, so static float a[2][3] has 6 elements. For
        // a[][3], elements holds 3, the product of the sizes after the first, until
        // parseInitializer derives the first size from the number of values.
        bool unsized = false;
        uint64_t total = 1;
        size_t sizes = 0;
        while (isPunct("[")) {
            const Token& at = next();
            if (sizes > 0 && !allowSeveral)
                fail(at, "multi-dimensional arrays are only supported for static variables");
            if (accept("]")) {
                if (sizes > 0)
                    fail(at, "only the first size of '" + v.name + "' may be left out");
                unsized = true;
            } else {
                uint32_t n = smallInt();
                if (n == 0)
                    fail(at, "array size must be positive");
                expect("]");
                total *= n;
                if (total > kMaxElements)
                    fail(at, "'" + v.name + "' is too large");
            }
            ++sizes;
        }
        // No brackets means 0 elements, not an array; [1] is an array of one element with the same
        // byte size.
        v.elements = sizes == 0 ? 0 : static_cast<uint32_t>(total);
        return unsized;
    }

    void parseDeclarator(Variable& v, const TypeSpec& spec)
    {
        bool unsized = parseArraySize(v, spec.isStatic);
        // The size is refused here, before a value of that size is allocated.
        checkSize(v, peek());
        // register(...) and packoffset(...) are skipped; only one other semantic is allowed.
        while (accept(":")) {
            const Token& t = peek();
            std::string sem = expectIdent("a semantic");
            if (sem == "register" || sem == "packoffset") {
                skipBalanced("(", ")");
            } else {
                if (!v.semantic.empty())
                    fail(t, "'" + v.name + "' has two semantics");
                v.semantic = sem;
            }
        }
        if (isPunct("<"))
            v.annotations = parseAnnotations();
        if (accept("=")) {
            parseInitializer(v, spec, unsized);
        } else if (unsized) {
            fail(peek(), "array '" + v.name + "' needs a size");
        } else if (v.parameterClass != ParameterClass::Object) {
            v.value.assign(v.ByteSize(), 0);
        }
        if (v.parameterClass == ParameterClass::Object && v.strings.empty() &&
            v.type == ParameterType::String)
            v.strings.assign(std::max<uint32_t>(1, v.elements), std::string());
    }

    // Every annotation needs an initial value, and annotation arrays have one size only.
    std::vector<Variable> parseAnnotations()
    {
        expect("<");
        std::vector<Variable> out;
        while (!accept(">")) {
            TypeSpec spec;
            const Token& at = peek();
            if (!parseType(spec))
                fail(at, "expected an annotation type but found " + describe(at));
            // Tools write several declarators in one annotation:
            // <int width = 64, height = 64;>
            do {
                Variable a = spec.proto;
                a.line = peek().line;
                a.flags |= ParameterAnnotation;
                a.name = expectIdent("an annotation name");
                bool unsized = parseArraySize(a, false);
                expect("=");
                parseInitializer(a, spec, unsized);
                out.push_back(std::move(a));
            } while (accept(","));
            expect(";");
        }
        return out;
    }

    // unsized: the array's first size comes from the number of values.
    void parseInitializer(Variable& v, const TypeSpec& spec, bool unsized = false)
    {
        // Objects are read by type: strings, samplers, shaders; other objects cannot have an
        // initial value. Everything else is one constant expression whose values assignValues
        // converts.
        const Token& at = peek();
        if (v.parameterClass == ParameterClass::Object) {
            switch (v.type) {
            case ParameterType::String: {
                // Braces hold an array of strings, and a trailing comma before '}' is allowed.
                // Each entry may be wrapped in any number of matched parentheses, and adjacent
                // literals join: ("A8" "R8") gives "A8R8". A sized array's count is not compared
                // with the number of strings.
                bool braces = accept("{");
                do {
                    // ("A8R8G8B8") as tools write it; adjacent literals join.
                    size_t parens = 0;
                    while (accept("("))
                        ++parens;
                    if (peek().kind != TK::String)
                        fail(peek(), "expected a string for '" + v.name + "'");
                    std::string text = next().text;
                    while (peek().kind == TK::String)
                        text += next().text;
                    for (; parens > 0; --parens)
                        expect(")");
                    v.strings.push_back(std::move(text));
                } while (braces && accept(",") && !isPunct("}"));
                if (braces)
                    expect("}");
                if (unsized)
                    v.elements = static_cast<uint32_t>(v.strings.size());
                return;
            }
            case ParameterType::Sampler:
            case ParameterType::Sampler1D:
            case ParameterType::Sampler2D:
            case ParameterType::Sampler3D:
            case ParameterType::SamplerCube:
                // States inside sampler_state are parsed with inSamplerState set, which accepts
                // only sampler and texture states.
                if (!isKeyword(peek(), "sampler_state"))
                    fail(at, "sampler '" + v.name + "' must be initialised with sampler_state { ... }");
                if (v.elements > 0)
                    fail(at, "sampler arrays are not supported");
                next();
                expect("{");
                while (!accept("}"))
                    v.samplerStates.push_back(parseStateAssignment(true));
                return;
            case ParameterType::VertexShader:
            case ParameterType::PixelShader: {
                // Only a compiled shader (compile, CompileShader or asm) sets hasShader; NULL or a
                // parameter name leaves the variable without one.
                if (v.elements == 0) {
                    StateValue sv = parseStateValueForShader();
                    if (sv.kind == StateValue::Kind::Shader) {
                        v.shader = sv.shader;
                        v.hasShader = true;
                    }
                    return;
                }
                // VertexShader vs[2] = { compile vs_2_0 VS(1), compile vs_2_0 VS(2) };
                // a pass picks one by index.
                expect("{");
                // Entries that are not compiled shaders are kept as empty ShaderCalls so that
                // element indices still line up with the array.
                while (!isPunct("}")) {
                    StateValue sv = parseStateValueForShader();
                    v.shaders.push_back(sv.kind == StateValue::Kind::Shader ? sv.shader : ShaderCall());
                    v.hasShader |= sv.kind == StateValue::Kind::Shader;
                    if (v.shaders.size() > kMaxElements)
                        fail(at, "'" + v.name + "' is too large");
                    if (!accept(","))
                        break;
                }
                expect("}");
                if (unsized)
                    v.elements = static_cast<uint32_t>(v.shaders.size());
                if (v.shaders.size() != v.elements)
                    fail(at, "'" + v.name + "' has " + std::to_string(v.elements) + " elements but " +
                                 std::to_string(v.shaders.size()) + " shaders");
                return;
            }
            default:
                fail(at, "'" + v.name + "' cannot have an initial value");
            }
        }
        // compile is only accepted for shader variables; on a numeric one it is refused here
        // rather than misread.
        if (isKeyword(peek(), "compile"))
            fail(at, "'compile' needs a VertexShader or PixelShader variable");
        Values values;
        size_t save = m_pos;
        // Set while the initialiser is read so that primary refuses a uniform's name; it is
        // cleared on both the success and the failure path.
        m_staticInitializer = spec.isStatic;
        try {
            values = constantExpression();
        } catch (const Failure& f) {
            m_staticInitializer = false;
            // A static initialiser this parser cannot fold is skipped to the end of its
            // declarator: the static keeps no value and becomes no constant, and its text still
            // reaches the shader compiler. A failing parameter initialiser fails the declaration.
            if (spec.isStatic) {
                // Static values are for the shader compiler only.
                m_pos = save;
                skipToDeclaratorEnd();
                return;
            }
            throw;
        }
        m_staticInitializer = false;
        // perElement is the components of one first-dimension entry: float2 a[][3] = 12 values
        // gives perElement 2 * 3 = 6 and total 12 / 6 * 3 = 6 elements, which is 2x3. For a[]
        // alone, elements is 1, so the count is simply values / components.
        if (unsized) {
            // v.elements holds the product of the sizes after the first.
            const uint64_t perElement = uint64_t(std::max<uint32_t>(1, v.ComponentCount())) * v.elements;
            if (values.empty() || values.size() % perElement != 0)
                fail(at, "the values of '" + v.name + "' do not fill whole elements");
            const uint64_t total = values.size() / perElement * v.elements;
            if (total > kMaxElements)
                fail(at, "'" + v.name + "' is too large");
            v.elements = static_cast<uint32_t>(total);
        }
        assignValues(v, values, at);
    }

    // Stops before a ',' or ';' outside any bracket without consuming it; the three bracket kinds
    // share one depth counter, so they are not matched by kind.
    void skipToDeclaratorEnd()
    {
        int depth = 0;
        while (peek().kind != TK::End) {
            if (isPunct("(") || isPunct("{") || isPunct("["))
                ++depth;
            else if (isPunct(")") || isPunct("}") || isPunct("]"))
                --depth;
            else if (depth <= 0 && (isPunct(",") || isPunct(";")))
                return;
            next();
        }
    }

    // One entry per numeric component in value order: elements outermost, then members in
    // declaration order.
    static void leafTypes(const Variable& v, std::vector<ParameterType>& out)
    {
        uint32_t count = std::max<uint32_t>(1, v.elements);
        for (uint32_t e = 0; e < count; ++e) {
            if (v.parameterClass == ParameterClass::Struct) {
                for (const Variable& m : v.members)
                    leafTypes(m, out);
            } else {
                for (uint32_t k = 0; k < v.rows * v.columns; ++k)
                    out.push_back(v.type);
            }
        }
    }

    // Components of the whole value, all elements and members, counted
    // without wrapping (capped far above any limit) so that nested arrays
    // of structs cannot pass a size check by overflow.
    static uint64_t totalComponents(const Variable& v)
    {
        // Saturates at 2^40 at every step: a struct member of 2^30 components in an array of 2^20
        // elements would be 2^50, and is kept at 2^40, which still fails checkSize instead of
        // wrapping to a small number.
        constexpr uint64_t cap = uint64_t(1) << 40;
        uint64_t one = 0;
        if (v.parameterClass == ParameterClass::Struct) {
            for (const Variable& m : v.members)
                one = std::min(one + totalComponents(m), cap);
        } else {
            one = uint64_t(v.rows) * v.columns;
        }
        return std::min(one * std::max<uint32_t>(1, v.elements), cap);
    }

    // Refused before anything of that size is built.
    void checkSize(const Variable& v, const Token& at)
    {
        // The limit is kMaxComponents, 2^20 components over all elements and members.
        if (totalComponents(v) > kMaxComponents)
            fail(at, "'" + v.name + "' is too large");
    }

    // The values must match the component count exactly, or be one value that fills every
    // component: float4 c = 0.5 gives four 0.5s. Each component is stored in 4 bytes by its own
    // leaf type, float bits, 0/1 for bool, or integerBits, so the value is exactly components * 4
    // bytes.
    void assignValues(Variable& v, const Values& values, const Token& at)
    {
        checkSize(v, at);
        std::vector<ParameterType> leaves;
        leafTypes(v, leaves);
        Values full;
        if (values.size() == leaves.size())
            full = values;
        else if (values.size() == 1)
            full.assign(leaves.size(), values[0]);
        else
            fail(at, "initial value of '" + v.name + "' has " + std::to_string(values.size()) +
                         " components, expected " + std::to_string(leaves.size()));
        v.value.resize(leaves.size() * 4);
        for (size_t i = 0; i < leaves.size(); ++i) {
            uint32_t bits = leaves[i] == ParameterType::Float  ? floatBits(full[i])
                            : leaves[i] == ParameterType::Bool ? (full[i] != 0 ? 1 : 0)
                                                               : integerBits(full[i]);
            std::memcpy(&v.value[i * 4], &bits, 4);
        }
    }

    // The double is narrowed to float first, so values beyond float range become infinity.
    static uint32_t floatBits(double d)
    {
        const float f = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }

    // Truncated towards zero; negative values as two's complement, anything
    // beyond 32 bits clamped. NaN (inf - inf in an initialiser) has no
    // integer value: it becomes 0 rather than an undefined conversion.
    static uint32_t integerBits(double d)
    {
        if (std::isnan(d))
            return 0;
        // The range admits both int32 negatives and uint32 positives: -1.7 truncates to -1 and is
        // stored as 0xFFFFFFFF, and 5e9 becomes 4294967295.
        const double x = std::clamp(std::trunc(d), -2147483648.0, 4294967295.0);
        return x < 0 ? static_cast<uint32_t>(static_cast<int32_t>(x)) : static_cast<uint32_t>(x);
    }

    // The reverse of assignValues for later constant expressions: floats come back as floats,
    // everything else as signed 32-bit, so a uint of 4294967295 reads back as -1. It stops at the
    // shorter of the component count and the stored bytes.
    static Values toValues(const Variable& v)
    {
        std::vector<ParameterType> leaves;
        leafTypes(v, leaves);
        Values out;
        for (size_t i = 0; i < leaves.size() && (i + 1) * 4 <= v.value.size(); ++i) {
            uint32_t bits;
            std::memcpy(&bits, &v.value[i * 4], 4);
            if (leaves[i] == ParameterType::Float) {
                float f;
                std::memcpy(&f, &bits, 4);
                out.push_back(f);
            } else {
                out.push_back(static_cast<double>(static_cast<int32_t>(bits)));
            }
        }
        return out;
    }

    // --- constant expressions (initialisers, array sizes) ------------------
    Values constantExpression()
    {
        // Additive, then multiplicative, then unary operands; every result is a flat list of
        // doubles, one per component, and there are no comparison, shift or logical operators.
        Nesting level(*this);
        return additive();
    }

    // Operands must be the same size, or one a single value that widens: {1, 2, 3} * 2 gives {2,
    // 4, 6}. Division by zero yields 0 rather than infinity or NaN.
    Values combine(const Values& a, const Values& b, char op, const Token& at)
    {
        if (a.empty() || b.empty() || (a.size() != b.size() && a.size() != 1 && b.size() != 1))
            fail(at, "mismatched operand sizes in constant expression");
        size_t n = std::max(a.size(), b.size());
        Values r(n);
        for (size_t i = 0; i < n; ++i) {
            double x = a[a.size() == 1 ? 0 : i], y = b[b.size() == 1 ? 0 : i];
            r[i] = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : (y == 0 ? 0 : x / y);
        }
        return r;
    }

    // operand (op operand)* for one precedence level, left to right.
    Values leftAssociative(const char* op1, const char* op2, Values (Parser::*operand)())
    {
        // Folds left to right, so 8 - 2 - 1 is (8 - 2) - 1 = 5. The operator's first character
        // picks the operation in combine.
        Values v = (this->*operand)();
        while (isPunct(op1) || isPunct(op2)) {
            const Token& op = next();
            v = combine(v, (this->*operand)(), op.text[0], op);
        }
        return v;
    }

    Values additive() { return leftAssociative("+", "-", &Parser::multiplicative); }
    Values multiplicative() { return leftAssociative("*", "/", &Parser::unaryExpr); }

    Values unaryExpr()
    {
        // Each unary level is charged its own Nesting, so long chains of signs are bounded as well
        // as parentheses. Swizzles apply after the primary, and only when an identifier follows
        // the dot.
        Nesting level(*this);
        Values v;
        if (accept("-")) {
            v = unaryExpr();
            for (double& d : v)
                d = -d;
        } else if (accept("+")) {
            v = unaryExpr();
        } else {
            v = primary();
            while (isPunct(".") && peek(1).kind == TK::Ident) {
                const Token& dot = next();
                v = swizzle(v, dot, next());
            }
        }
        return v;
    }

    // float4(1, 2, 3, 4).zyx
    Values swizzle(const Values& v, const Token& dot, const Token& mask)
    {
        // Each letter is looked up in xyzw, then in rgba, so the sets may mix; a letter naming a
        // component the value does not have fails. float4(1, 2, 3, 4).zyx gives {3, 2, 1}. The c
        // test keeps strchr from matching the terminator.
        if (mask.text.size() > 4)
            fail(dot, "bad swizzle '" + mask.text + "'");
        Values out;
        for (char c : mask.text) {
            const char* sets[] = {"xyzw", "rgba"};
            size_t at = std::string::npos;
            for (const char* set : sets)
                if (const char* p = std::strchr(set, c); p && c)
                    at = static_cast<size_t>(p - set);
            if (at == std::string::npos || at >= v.size())
                fail(mask, "bad swizzle '" + mask.text + "'");
            out.push_back(v[at]);
        }
        return out;
    }

    // An intrinsic function of constant arguments, folded here:
    // normalize(float3(1, 1, 0)), max(a, 0.5), ceil(N / 2.0) ...
    // False (nothing read) when name is no intrinsic this folds.
    bool intrinsic(const Token& name, Values& out)
    {
        using Fn1 = double (*)(double);
        // A name counts only when it is in one of the two tables and the next token is '(';
        // otherwise nothing is consumed and false is returned, so the caller can read the name
        // another way.
        static const std::pair<const char*, Fn1> perComponent[] = {
            {"abs", [](double x) { return std::fabs(x); }},
            {"ceil", [](double x) { return std::ceil(x); }},
            {"floor", [](double x) { return std::floor(x); }},
            {"round", [](double x) { return std::nearbyint(x); }},
            {"trunc", [](double x) { return std::trunc(x); }},
            {"frac", [](double x) { return x - std::floor(x); }},
            {"sqrt", [](double x) { return std::sqrt(x); }},
            {"rsqrt", [](double x) { return 1.0 / std::sqrt(x); }},
            {"exp", [](double x) { return std::exp(x); }},
            {"exp2", [](double x) { return std::exp2(x); }},
            {"log", [](double x) { return std::log(x); }},
            {"log2", [](double x) { return std::log2(x); }},
            {"log10", [](double x) { return std::log10(x); }},
            {"sin", [](double x) { return std::sin(x); }},
            {"cos", [](double x) { return std::cos(x); }},
            {"tan", [](double x) { return std::tan(x); }},
            {"asin", [](double x) { return std::asin(x); }},
            {"acos", [](double x) { return std::acos(x); }},
            {"atan", [](double x) { return std::atan(x); }},
            {"saturate", [](double x) { return std::clamp(x, 0.0, 1.0); }},
            {"sign", [](double x) { return double((x > 0) - (x < 0)); }},
            {"radians", [](double x) { return x * 3.14159265358979323846 / 180.0; }},
            {"degrees", [](double x) { return x * 180.0 / 3.14159265358979323846; }},
        };
        static const char* const others[] = {"max",  "min", "pow",    "atan2",    "fmod",      "step", "clamp",
                                             "lerp", "dot", "length", "distance", "normalize", "cross"};
        Fn1 fn = nullptr;
        for (const auto& [n, f] : perComponent)
            if (name.text == n)
                fn = f;
        bool known = fn != nullptr;
        for (const char* n : others)
            known |= name.text == n;
        if (!known || !isPunct("(", 1))
            return false;
        next();
        next();
        std::vector<Values> args;
        // Arguments are full constant expressions; a trailing comma before ')' is allowed.
        while (!accept(")")) {
            args.push_back(constantExpression());
            if (!accept(",")) {
                expect(")");
                break;
            }
        }
        // Checks the argument count and that no argument is empty, before any argument is indexed.
        auto want = [&](size_t n) {
            if (args.size() != n)
                fail(name, "'" + name.text + "' takes " + std::to_string(n) + " arguments");
            for (const Values& a : args)
                if (a.empty())
                    fail(name, "empty argument of '" + name.text + "'");
        };
        // Component-wise over arguments of one size, a single value widening.
        auto each = [&](auto&& f) {
            size_t n = 1;
            for (const Values& a : args)
                n = std::max(n, a.size());
            for (const Values& a : args)
                if (a.size() != 1 && a.size() != n)
                    fail(name, "mismatched operand sizes in '" + name.text + "'");
            out.assign(n, 0.0);
            for (size_t i = 0; i < n; ++i) {
                double x[3] = {};
                for (size_t k = 0; k < args.size(); ++k)
                    x[k] = args[k][args[k].size() == 1 ? 0 : i];
                out[i] = f(x);
            }
        };
        // Sums only over the shorter operand's length.
        auto dot = [](const Values& a, const Values& b) {
            double d = 0;
            for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
                d += a[i] * b[i];
            return d;
        };
        const std::string& n = name.text;
        if (fn) {
            want(1);
            each([fn](const double* x) { return fn(x[0]); });
        } else if (n == "max" || n == "min" || n == "pow" || n == "atan2" || n == "fmod" || n == "step") {
            want(2);
            each([&n](const double* x) {
                return n == "max"     ? std::max(x[0], x[1])
                       : n == "min"   ? std::min(x[0], x[1])
                       : n == "pow"   ? std::pow(x[0], x[1])
                       : n == "atan2" ? std::atan2(x[0], x[1])
                       : n == "fmod"  ? std::fmod(x[0], x[1])
                                      : (x[1] >= x[0] ? 1.0 : 0.0);
            });
        } else if (n == "clamp" || n == "lerp") {
            want(3);
            each([&n](const double* x) {
                // lerp(a, b, s) is a + (b - a) * s; clamp applies the minimum then the maximum, so
                // clamp(x, lo, hi) with lo > hi gives hi.
                return n == "clamp" ? std::min(std::max(x[0], x[1]), x[2]) : x[0] + (x[1] - x[0]) * x[2];
            });
        } else if (n == "dot") {
            want(2);
            out = {dot(args[0], args[1])};
        } else if (n == "length") {
            want(1);
            out = {std::sqrt(dot(args[0], args[0]))};
        } else if (n == "distance") {
            want(2);
            Values d = combine(args[0], args[1], '-', name);
            out = {std::sqrt(dot(d, d))};
        } else if (n == "normalize") {
            want(1);
            // A zero-length vector normalises to zeros rather than NaN.
            const double len = std::sqrt(dot(args[0], args[0]));
            out = args[0];
            for (double& x : out)
                x = len > 0 ? x / len : 0.0;
        } else {  // cross
            want(2);
            const Values& a = args[0];
            const Values& b = args[1];
            if (a.size() != 3 || b.size() != 3)
                fail(name, "'cross' takes two 3-component vectors");
            out = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        }
        return true;
    }

    // Nested lists flatten into one, so {{1, 2}, 3} gives {1, 2, 3}. The total is capped at
    // kMaxComponents while it grows, and a trailing comma is allowed; "{}" gives an empty list.
    Values list(const char* close)
    {
        Values out;
        while (!accept(close)) {
            Values v = constantExpression();
            out.insert(out.end(), v.begin(), v.end());
            if (out.size() > kMaxComponents)
                fail(peek(), "initial value too large");
            if (!accept(",")) {
                expect(close);
                break;
            }
        }
        return out;
    }

    Values primary()
    {
        // Tried in order: number, brace list, cast or parenthesised expression, true/false, folded
        // intrinsic, type constructor, known constant.
        const Token& t = peek();
        if (t.kind == TK::Number) {
            next();
            return {parseNumber(t)};
        }
        if (accept("{"))
            return list("}");
        if (accept("(")) {
            // A cast "(float3) x" or a parenthesised expression.
            TypeSpec spec;
            size_t save = m_pos;
            if (parseType(spec) && accept(")"))
                return unaryExpr();
            m_pos = save;
            Values v = constantExpression();
            expect(")");
            return v;
        }
        if (t.kind == TK::Ident) {
            if (t.text == "true" || t.text == "TRUE") {
                next();
                return {1};
            }
            if (t.text == "false" || t.text == "FALSE") {
                next();
                return {0};
            }
            if (Values v; intrinsic(t, v))
                return v;
            TypeSpec spec;
            size_t save = m_pos;
            // Any type name followed by '(' is a constructor whose arguments flatten; the count is
            // checked against the variable only in assignValues.
            if (parseType(spec) && accept("("))
                return list(")");
            m_pos = save;
            auto it = m_constants.find(t.text);
            if (it != m_constants.end()) {
                // In a static's initialiser a parameter's name is refused even when it has a
                // default; elsewhere parameter defaults act as constants.
                if (m_staticInitializer && m_fx.FindParameter(t.text))
                    fail(t, "'" + t.text + "' is a uniform, not a constant");
                next();
                return it->second;
            }
        }
        fail(t, "expected a constant value but found " + describe(t));
    }

    double parseNumber(const Token& t)
    {
        // Suffixes are stripped from the end: f, h, l and u in decimals, and only u and l in hex,
        // where f is a digit. "1.5f" gives 1.5 and "0x1F" gives 31. The rest must be consumed
        // entirely and finite, so "1e999" fails.
        std::string s = t.text;
        bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        while (!s.empty() && !hex && (s.back() == 'f' || s.back() == 'F' || s.back() == 'h' || s.back() == 'H' ||
                                      s.back() == 'l' || s.back() == 'L' || s.back() == 'u' || s.back() == 'U'))
            s.pop_back();
        while (hex && !s.empty() && (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L'))
            s.pop_back();
        try {
            size_t used = 0;
            double d;
            if (hex)
                d = static_cast<double>(std::stoull(s, &used, 16));
            else
                d = std::stod(s, &used);
            if (used == s.size() && std::isfinite(d))
                return d;
        } catch (const std::exception&) {
        }
        fail(t, "invalid number '" + t.text + "'");
    }

    // --- functions -------------------------------------------------------
    void parseFunction(const std::string& name, const std::string& returnType, const Token& nameTok)
    {
        // Reads the parameter list (directions, uniform, modifiers kept as text, type text, name,
        // array size, semantic), skips default values, then skips the body as balanced braces and
        // keeps only its source range. A prototype ending in ';' adds nothing; "(void)" means no
        // parameters.
        Function f;
        f.name = name;
        f.returnType = returnType;
        f.line = nameTok.line;
        expect("(");
        std::vector<SamplerParamEdit> samplerEdits;
        if (!(peek().text == "void" && isPunct(")", 1))) {
            while (!isPunct(")")) {
                FunctionParam p;
                for (;;) {
                    const std::string& w = peek().text;
                    if (peek().kind != TK::Ident)
                        break;
                    if (w == "in" || w == "out" || w == "inout")
                        p.direction = w;
                    else if (w == "uniform")
                        p.isUniform = true;
                    else if (w == "linear" || w == "centroid" || w == "nointerpolation" || w == "noperspective" ||
                             w == "sample" || w == "const" || w == "precise")
                        p.modifiers += w + " ";
                    else
                        break;
                    next();
                }
                size_t typeBegin = m_pos;
                TypeSpec spec;
                const Token& at = peek();
                if (!parseType(spec))
                    fail(at, "expected a parameter type but found " + describe(at));
                p.type = textOf(typeBegin, m_pos);
                if (spec.hasMajor)
                    p.modifiers += spec.majorText + " ";
                p.name = expectIdent("a parameter name");
                // With a one-token type the token two back is the type; only one written "sampler"
                // in any letter case is retyped later by its use in this body.
                if (spec.proto.type == ParameterType::Sampler && EqualNoCase(m_tokens[m_pos - 2].text, "sampler"))
                    samplerEdits.push_back({m_tokens[m_pos - 2].begin, m_tokens[m_pos - 2].end, p.name, 0});
                if (accept("[")) {
                    p.arraySuffix = "[" + std::to_string(smallInt()) + "]";
                    expect("]");
                }
                parseFunctionSemantics(p.semantic);
                if (accept("="))
                    skipToDeclaratorEnd();
                f.params.push_back(std::move(p));
                if (!accept(","))
                    break;
            }
        } else {
            next();
        }
        expect(")");
        parseFunctionSemantics(f.returnSemantic);
        if (accept(";"))
            return; // prototype
        if (!isPunct("{"))
            fail(peek(), "expected '{' or ';' after the parameters of '" + name + "'");
        f.bodyBegin = peek().begin;
        skipBalanced("{", "}");
        f.bodyEnd = m_tokens[m_pos - 1].end;
        // The index this function is about to take in m_fx.functions.
        for (SamplerParamEdit& e : samplerEdits) {
            e.functionIndex = m_fx.functions.size();
            m_samplerParams.push_back(e);
        }
        m_fx.functions.push_back(std::move(f));
    }

    // ": SEMANTIC" and ": register(...)" after a parameter or a parameter
    // list; the last semantic counts.
    void parseFunctionSemantics(std::string& semantic)
    {
        // Each register(...) is skipped; of several semantics the last one is kept.
        while (accept(":")) {
            std::string sem = expectIdent("a semantic");
            if (sem == "register")
                skipBalanced("(", ")");
            else
                semantic = sem;
        }
    }

    // --- techniques ------------------------------------------------------
    // What follows 'technique' or 'pass': an optional name, optional
    // annotations, then the opening brace.
    template <class Block>
    void parseBlockHeader(Block& block, const Token& keyword)
    {
        // The block's line is the keyword's, and the name is optional.
        block.line = keyword.line;
        if (peek().kind == TK::Ident)
            block.name = next().text;
        if (isPunct("<"))
            block.annotations = parseAnnotations();
        expect("{");
    }

    void parseTechnique()
    {
        // Pass is read in any letter case; Ignored states are dropped. A technique without passes
        // fails, and a named technique repeating the name of any technique before it, valid or
        // not, fails.
        const Token& kw = next();
        Technique t;
        parseBlockHeader(t, kw);
        while (!accept("}")) {
            const Token& pt = peek();
            if (!isKeyword(pt, "pass"))
                fail(pt, "expected 'pass' but found " + describe(pt));
            next();
            Pass p;
            parseBlockHeader(p, pt);
            while (!accept("}")) {
                StateAssignment a = parseStateAssignment(false);
                if (a.kind != StateKind::Ignored)
                    p.states.push_back(std::move(a));
            }
            t.passes.push_back(std::move(p));
        }
        if (t.passes.empty())
            fail(kw, "technique '" + t.name + "' has no passes");
        for (const Technique& other : m_fx.techniques)
            if (!t.name.empty() && other.name == t.name)
                fail(kw, "technique '" + t.name + "' redefined");
        m_fx.techniques.push_back(std::move(t));
    }

    // After a technique failed to parse: its name, and the error it keeps.
    void skipTechnique(const std::string& error)
    {
        // Re-reads from the keyword: keeps the name and the error, skips annotations and the body
        // as balanced blocks. If those cannot be balanced, skipBalanced throws from inside the
        // catch in run, and that failure ends the whole parse.
        const Token& kw = next();
        Technique t;
        t.line = kw.line;
        t.error = error;
        if (peek().kind == TK::Ident)
            t.name = next().text;
        if (isPunct("<"))
            skipBalanced("<", ">");
        skipBalanced("{", "}");
        m_fx.techniques.push_back(std::move(t));
    }

    // asm { ... }: shader assembly is not translated. The block is read
    // past, and its first instruction named in the error of the shader.
    void parseAsmBlock(StateValue& v, const Token& at)
    {
        // asm is read as a Shader of profile "asm" that carries an error, to be reported when the
        // shader is used. The first token of each line that is an identifier and not after ';' is
        // an instruction; version lines (vs, ps), dcl and def/defi/defb are passed over, and the
        // first other instruction is named.
        next();  // asm
        v.kind = StateValue::Kind::Shader;
        v.shader.profile = "asm";
        v.shader.line = at.line;
        const size_t open = m_pos;
        skipBalanced("{", "}");
        uint32_t line = at.line;
        bool lineStart = true, comment = false;
        for (size_t i = open + 1; i + 1 < m_pos; ++i) {
            const Token& t = m_tokens[i];
            if (t.line != line)
                lineStart = true, comment = false, line = t.line;
            bool first = lineStart && !comment;
            lineStart = false;
            if (t.kind == TK::Punct && t.text == ";")
                comment = true;  // assembler comment to the end of the line
            // The ';' test above also ends any line that starts with ';', as the ';' is
            // punctuation and no instruction.
            if (!first || t.kind != TK::Ident)
                continue;
            std::string w = t.text;
            for (char& c : w)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (w.rfind("vs", 0) == 0 || w.rfind("ps", 0) == 0 || w.rfind("dcl", 0) == 0 || w == "def" || w == "defi" ||
                w == "defb")
                continue;
            v.shader.error = m_fx.source.Where(t.line) + ": error: asm instruction '" + t.text + "' is not supported";
            return;
        }
        v.shader.error = m_fx.source.Where(at.line) + ": error: asm block without instructions is not supported";
    }

    StateValue parseStateValueForShader()
    {
        // Accepts an asm block, compile, NULL or the number 0, CompileShader(...) or a parameter
        // reference; anything else fails.
        StateValue v;
        const Token& t = peek();
        if (isKeyword(t, "asm") && isPunct("{", 1)) {
            parseAsmBlock(v, t);
            return v;
        }
        if (isKeyword(t, "compile")) {
            // compile profile Function(args)
            next();
            parseShaderCall(v, t, false);
            return v;
        }
        if (isNullName(t) || (t.kind == TK::Number && t.text == "0")) {
            next();
            v.kind = StateValue::Kind::Null;
            return v;
        }
        if (t.kind == TK::Ident && t.text == "CompileShader") {
            // technique10 style: CompileShader(profile, Function(args))
            next();
            expect("(");
            parseShaderCall(v, t, true);
            expect(")");
            return v;
        }
        if (referenceValue(v))
            return v;
        fail(t, "expected 'compile', NULL or a shader variable but found " + describe(t));
    }

    // "profile Function(args)", or "profile, Function(args)" in the
    // CompileShader form; each argument is kept as text.
    void parseShaderCall(StateValue& v, const Token& at, bool commaAfterProfile)
    {
        // Each argument is kept as normalised token text up to its ',' or ')' at depth 0; an empty
        // argument list is allowed.
        v.kind = StateValue::Kind::Shader;
        v.shader.line = at.line;
        v.shader.profile = expectIdent("a shader profile");
        if (commaAfterProfile)
            expect(",");
        v.shader.function = expectIdent("a function name");
        expect("(");
        while (!isPunct(")")) {
            size_t b = m_pos;
            skipToArgumentEnd();
            v.shader.args.push_back(textOf(b, m_pos));
            if (!accept(","))
                break;
        }
        expect(")");
    }

    // A parameter reference as the value: <name>, (name) or a known name.
    // A static constant's name stands for its value (or an element's).
    bool referenceValue(StateValue& v)
    {
        // A name that is a static constant, not a parameter, and not indexed by a parameter is
        // inlined as a Constant; an element is sliced out: static float4 c[2] holds 8 values, so
        // c[1] gives values 4 to 7. constant holds the first value's bits, float or integer as
        // v.isFloat was set before the call. Any other name stays a Parameter reference, for
        // checkReference to verify in finish.
        const Token& at = peek();
        StateValue ref;
        if (!parameterReference(ref))
            return false;
        auto c = m_constants.find(ref.parameter);
        if (!m_fx.FindParameter(ref.parameter) && c != m_constants.end() && ref.indexParameter.empty()) {
            Values values = c->second;
            if (ref.element >= 0) {
                const uint32_t elements = m_constantElements[ref.parameter];
                if (static_cast<uint32_t>(ref.element) >= elements)
                    fail(at, "'" + ref.parameter + "' has no element " + std::to_string(ref.element));
                const size_t per = values.size() / elements;
                values = Values(values.begin() + static_cast<ptrdiff_t>(ref.element * per),
                                values.begin() + static_cast<ptrdiff_t>((ref.element + 1) * per));
            }
            v.kind = StateValue::Kind::Constant;
            v.floats.assign(values.begin(), values.end());
            if (!values.empty())
                v.constant = v.isFloat ? floatBits(values[0]) : integerBits(values[0]);
            return true;
        }
        v.kind = StateValue::Kind::Parameter;
        v.parameter = ref.parameter;
        v.element = ref.element;
        v.indexParameter = ref.indexParameter;
        return true;
    }

    // Stops before a ',' or an unmatched closing bracket at depth 0 without consuming it.
    void skipToArgumentEnd()
    {
        int depth = 0;
        while (peek().kind != TK::End) {
            if (isPunct("(") || isPunct("{") || isPunct("["))
                ++depth;
            else if (isPunct(")") || isPunct("}") || isPunct("]")) {
                if (depth == 0)
                    return;
                --depth;
            } else if (depth == 0 && isPunct(","))
                return;
            next();
        }
    }

    // <name>, (name) or name
    // Tokens of "name" or "name[index]" at k (index a number or a name), 0
    // when there is no such reference.
    size_t referenceLength(size_t k) const
    {
        // The index must be one number or identifier token, so a[i + 1] counts as 1 and its
        // bracket is left for the caller.
        if (peek(k).kind != TK::Ident)
            return 0;
        if (isPunct("[", k + 1) && (peek(k + 2).kind == TK::Number || peek(k + 2).kind == TK::Ident) &&
            isPunct("]", k + 3))
            return 4;
        return 1;
    }

    // <name>, (name) or name, each also with [index]: fills parameter,
    // element or indexParameter of ref.
    bool parameterReference(StateValue& ref)
    {
        // Wrapped forms <x> and (x) are taken for any identifier, and the closer is looked for
        // right after the reference's tokens; a bare name only when it is a known parameter or
        // constant, so other words can still be read as state values. A numeric index must be an
        // integer from 0 to kMaxElements.
        size_t length = 0;
        bool wrapped = false;
        if ((isPunct("<") || isPunct("(")) && (length = referenceLength(1)) > 0 &&
            isPunct(isPunct("<") ? ">" : ")", length + 1)) {
            wrapped = true;
            next();
        } else if ((length = referenceLength(0)) > 0 &&
                   (m_fx.FindParameter(peek().text) || m_constants.count(peek().text))) {
        } else {
            return false;
        }
        ref.parameter = next().text;
        if (length == 4) {
            next();
            const Token& index = next();
            if (index.kind == TK::Number) {
                double d = parseNumber(index);
                if (d < 0 || d > kMaxElements || d != std::floor(d))
                    fail(index, "bad element index '" + index.text + "'");
                ref.element = static_cast<int32_t>(d);
            } else {
                ref.indexParameter = index.text;
            }
            next();
        }
        if (wrapped)
            next();
        return true;
    }

    StateAssignment parseStateAssignment(bool inSamplerState)
    {
        // A pass holds either function-call states or "State[index] = value;". Any identifier
        // beginning with "Set" is read as a call: SetVertexShader and SetPixelShader are kept;
        // geometry, hull, domain and compute shaders must be NULL and are dropped; every other
        // call draws a warning and its arguments are skipped.
        const Token& nameTok = peek();
        StateAssignment a;
        a.line = nameTok.line;
        if (!inSamplerState && nameTok.kind == TK::Ident &&
            (nameTok.text == "SetVertexShader" || nameTok.text == "SetPixelShader" ||
             nameTok.text == "SetGeometryShader" || nameTok.text.rfind("Set", 0) == 0)) {
            next();
            a.name = nameTok.text;
            expect("(");
            if (nameTok.text == "SetVertexShader" || nameTok.text == "SetPixelShader") {
                a.kind = nameTok.text == "SetVertexShader" ? StateKind::VertexShader : StateKind::PixelShader;
                a.value = parseStateValueForShader();
            } else {
                a.kind = StateKind::Ignored;
                if (nameTok.text == "SetGeometryShader" || nameTok.text == "SetHullShader" ||
                    nameTok.text == "SetDomainShader" || nameTok.text == "SetComputeShader") {
                    StateValue v = parseStateValueForShader();
                    if (v.kind != StateValue::Kind::Null)
                        fail(nameTok, "only vertex and pixel shaders are supported");
                } else {
                    warn(nameTok, "'" + nameTok.text + "' is ignored");
                    skipToArgumentEnd();
                    while (accept(","))
                        skipToArgumentEnd();
                }
            }
            expect(")");
            expect(";");
            return a;
        }
        a.name = expectIdent("a state name");
        bool isFloat = false;
        // LookUpState gives the kind, the state number and whether the value is floats.
        if (!LookUpState(a.name, a.kind, a.state, isFloat))
            fail(nameTok, "unknown state '" + a.name + "'");
        if (inSamplerState && a.kind != StateKind::Sampler && a.kind != StateKind::Texture)
            fail(nameTok, "'" + a.name + "' is not a sampler state");
        if (accept("[")) {
            a.index = smallInt();
            expect("]");
        }
        // Inside sampler_state a texture state always uses index 0, whatever index was written.
        if (a.kind == StateKind::Texture && inSamplerState)
            a.index = 0;
        expect("=");
        const Token& valueTok = peek();
        // Set before the value is read so that parseStateConstant and referenceValue encode
        // numbers as float bits; shader values replace a.value and its flag whole.
        a.value.isFloat = isFloat;
        switch (a.kind) {
        case StateKind::VertexShader:
        case StateKind::PixelShader:
            a.value = parseStateValueForShader();
            break;
        case StateKind::Texture:
        case StateKind::SamplerObject:
            if (isNullName(valueTok)) {
                next();
                a.value.kind = StateValue::Kind::Null;
            } else if (!referenceValue(a.value)) {
                fail(valueTok, "expected a parameter for '" + a.name + "' but found " + describe(valueTok));
            }
            break;
        case StateKind::Ignored:
            skipToDeclaratorEnd();
            break;
        default:
            // Texture transforms take an index from 0 to 7, counted from Texture0.
            if (a.kind == StateKind::Transform && a.state == gfx::TS::Texture0 && a.index > 7)
                fail(nameTok, "'" + a.name + "' takes a texture stage from 0 to 7");
            // A state with a float count takes floats; any other takes one 32-bit constant.
            if (uint32_t count = StateFloatCount(a.kind, a.state))
                a.value = parseStateFloats(a, valueTok, count);
            else
                a.value = parseStateConstant(a, valueTok);
            break;
        }
        expect(";");
        return a;
    }

    // A colour, vector or matrix: a parameter or a constant expression
    // ({...}, float4(...)). Matrices take all 16 values, row by row.
    StateValue parseStateFloats(const StateAssignment& a, const Token& valueTok, uint32_t count)
    {
        // A known parameter comes first; otherwise a matrix needs exactly 16 values and the others
        // 1 to 4, so Ambient = {0.2, 0.2, 0.2} stores three floats.
        StateValue v;
        if (referenceValue(v))
            return v;
        Values d = constantExpression();
        if (count == 16 ? d.size() != 16 : (d.empty() || d.size() > count))
            fail(valueTok, "'" + a.name + "' takes " + (count == 16 ? "16 values" : "1 to 4 values") + " but was given " +
                               std::to_string(d.size()));
        v.kind = StateValue::Kind::Constant;
        for (double x : d)
            v.floats.push_back(static_cast<float>(x));
        return v;
    }

    StateValue parseStateConstant(const StateAssignment& a, const Token& valueTok)
    {
        // Only a wrapped reference is tried first. The value is then terms joined by '|' and ORed
        // together: a named value of this state, true/false, a number or negated expression (float
        // bits when isFloat, else integerBits), or a bare parameter, accepted only as the first
        // term and ending the value. A term like 2 * 3 stops after 2, and the ';' expected next
        // fails.
        StateValue v;
        v.isFloat = a.value.isFloat;
        if ((isPunct("<") || isPunct("(")) && referenceValue(v))
            return v;
        uint32_t combined = 0;
        bool any = false;
        do {
            const Token& t = peek();
            uint32_t value = 0;
            if (t.kind == TK::Ident) {
                if (LookUpStateValue(a.kind, a.state, t.text, value)) {
                    next();
                } else if (t.text == "true" || t.text == "TRUE" || t.text == "false" || t.text == "FALSE") {
                    next();
                    value = (t.text == "true" || t.text == "TRUE") ? 1 : 0;
                } else if (!any && m_fx.FindParameter(t.text)) {
                    next();
                    v.kind = StateValue::Kind::Parameter;
                    v.parameter = t.text;
                    return v;
                } else {
                    fail(t, "invalid value '" + t.text + "' for state '" + a.name + "'");
                }
            } else if (t.kind == TK::Number || isPunct("-")) {
                Values d = unaryExpr();
                if (d.size() != 1)
                    fail(t, "invalid value for state '" + a.name + "'");
                value = v.isFloat ? floatBits(d[0]) : integerBits(d[0]);
            } else {
                fail(valueTok, "invalid value " + describe(t) + " for state '" + a.name + "'");
            }
            combined |= value;
            any = true;
        } while (accept("|"));
        v.kind = StateValue::Kind::Constant;
        v.constant = combined;
        return v;
    }

    // --- shader text -----------------------------------------------------
    static bool usesWith(const std::string& text, size_t from, size_t to, const char* fn, const std::string& name)
    {
        // Finds a call of fn, or of fn with a suffix such as tex2Dlod, in [from, to) whose first
        // argument starts with name as a whole identifier: "tex2Dproj( s," matches tex2D and s. fn
        // must not be the tail of a longer identifier.
        size_t n = std::strlen(fn);
        for (size_t p = text.find(fn, from); p != std::string::npos && p < to; p = text.find(fn, p + 1)) {
            if (p > 0 && (std::isalnum(static_cast<unsigned char>(text[p - 1])) || text[p - 1] == '_'))
                continue;
            size_t q = p + n;
            while (q < to && (std::isalnum(static_cast<unsigned char>(text[q])) || text[q] == '_'))
                ++q; // texCUBElod, texCUBEbias, ...
            while (q < to && std::isspace(static_cast<unsigned char>(text[q])))
                ++q;
            if (q >= to || text[q] != '(')
                continue;
            ++q;
            while (q < to && std::isspace(static_cast<unsigned char>(text[q])))
                ++q;
            if (text.compare(q, name.size(), name) == 0) {
                size_t e = q + name.size();
                if (e >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_'))
                    return true;
            }
        }
        return false;
    }

    // Priority is cube, 3D, 1D; a sampler read with none of these, or never read, is 2D.
    ParameterType samplerTypeByUse(const std::string& name, size_t from, size_t to) const
    {
        const std::string& text = m_fx.source.text;
        if (usesWith(text, from, to, "texCUBE", name))
            return ParameterType::SamplerCube;
        if (usesWith(text, from, to, "tex3D", name))
            return ParameterType::Sampler3D;
        if (usesWith(text, from, to, "tex1D", name))
            return ParameterType::Sampler1D;
        return ParameterType::Sampler2D;
    }

    void typeSampler(Variable& v)
    {
        // Only untyped "sampler" declarations are typed here. Every texture state that names a
        // typed texture sets the type, so the last one wins; a plain texture leaves it to the
        // reads.
        if (v.type != ParameterType::Sampler)
            return;
        bool typedByTexture = false;
        for (const StateAssignment& s : v.samplerStates) {
            if (s.kind != StateKind::Texture || s.value.kind != StateValue::Kind::Parameter)
                continue;
            if (const Variable* t = m_fx.FindParameter(s.value.parameter)) {
                if (t->type == ParameterType::TextureCube)
                    v.type = ParameterType::SamplerCube;
                else if (t->type == ParameterType::Texture3D)
                    v.type = ParameterType::Sampler3D;
                else if (t->type == ParameterType::Texture1D)
                    v.type = ParameterType::Sampler1D;
                else if (t->type == ParameterType::Texture2D)
                    v.type = ParameterType::Sampler2D;
                typedByTexture = v.type != ParameterType::Sampler;
            }
        }
        if (v.type == ParameterType::Sampler)
            v.type = samplerTypeByUse(v.name, 0, m_fx.source.text.size());
        if (!typedByTexture)
            aliasSamplerByFunction(v);
    }

    // An untyped sampler read as a cube in one function and as a 2D texture
    // in another: each function whose reads differ from the sampler's type
    // gets a second name, declared with its own type.
    void aliasSamplerByFunction(const Variable& v)
    {
        // Only samplers read as two or more kinds in the file get second names. Each function's
        // first matching kind (cube, 3D, 1D, 2D) is compared with the sampler's type; where it
        // differs, its uses become fx_<type>_<name>, registered once per name with the parameter
        // index and declared after the parameter in finish. Used by texCUBE in one function and
        // tex2D in another, a sampler is typed cube, and the second function reads
        // fx_sampler2D_name.
        const std::string& text = m_fx.source.text;
        // The index comes from the address, so v must be an element of m_fx.parameters.
        const uint32_t parameter = static_cast<uint32_t>(&v - m_fx.parameters.data());
        int kinds = 0; // read as how many kinds in the whole file: one is the common case
        for (const char* fn : {"texCUBE", "tex3D", "tex1D", "tex2D"})
            kinds += usesWith(text, 0, text.size(), fn, v.name) ? 1 : 0;
        if (kinds < 2)
            return;
        for (const Function& f : m_fx.functions) {
            ParameterType type = ParameterType::Sampler;
            for (auto [fn, t] : {std::pair{"texCUBE", ParameterType::SamplerCube}, {"tex3D", ParameterType::Sampler3D},
                                 {"tex1D", ParameterType::Sampler1D}, {"tex2D", ParameterType::Sampler2D}})
                if (type == ParameterType::Sampler && usesWith(text, f.bodyBegin, f.bodyEnd, fn, v.name))
                    type = t;
            if (type == ParameterType::Sampler || type == v.type)
                continue;
            const std::string alias = std::string("fx_") + samplerTypeName(type) + "_" + v.name;
            renameInBody(f, v.name, alias);
            if (std::find_if(m_fx.samplerAliases.begin(), m_fx.samplerAliases.end(),
                             [&](const auto& a) { return a.first == alias; }) == m_fx.samplerAliases.end()) {
                m_fx.samplerAliases.push_back({alias, parameter});
                m_aliasDeclarations[parameter] += std::string("uniform ") + samplerTypeName(type) + " " + alias + "; ";
            }
        }
    }

    // Token indices of a function's body, braces included.
    std::pair<size_t, size_t> bodyTokens(const Function& f) const
    {
        // Binary search on token offsets: bodyBegin is the '{' token's start and bodyEnd is just
        // past the '}', so the range is half-open and ends at the first token after the body.
        auto at = [&](size_t offset) {
            return static_cast<size_t>(std::lower_bound(m_tokens.begin(), m_tokens.end(), offset,
                                                        [](const Token& t, size_t o) { return t.begin < o; }) -
                                       m_tokens.begin());
        };
        return {at(f.bodyBegin), at(f.bodyEnd)};
    }

    // Every use of the identifier `from` in the body (not a member after
    // '.') becomes `to`.
    void renameInBody(const Function& f, const std::string& from, const std::string& to)
    {
        // Every identifier token equal to from is renamed, including locals of that name; members
        // after '.' are not.
        auto [first, end] = bodyTokens(f);
        for (size_t i = first; i < end; ++i)
            if (m_tokens[i].kind == TK::Ident && m_tokens[i].text == from &&
                !(i > 0 && m_tokens[i - 1].kind == TK::Punct && m_tokens[i - 1].text == "."))
                m_edits.push_back({m_tokens[i].begin, m_tokens[i].end, to});
    }

    static bool isChar(const Token& t, char c) { return t.text.size() == 1 && t.text[0] == c; }

    // --- legacy HLSL -------------------------------------------------------
    // What the old compiler accepted and the shader compiler does not,
    // rewritten in the shader text.

    // A uniform assigned inside a function was a copy private to the
    // program there: such a parameter gets a static copy, initialised from
    // it, which the functions read and write instead. Returns the copies'
    // declarations by parameter.
    std::map<size_t, std::string> copyWrittenUniforms()
    {
        // A numeric parameter counts as written when a body has it, after any member and index
        // chain, followed by an assignment operator, or preceded by ++/--; "==" is one token and
        // never matches. Each written parameter is renamed in every function without a parameter
        // of that name, and gets a static copy initialised from the uniform, with the same major
        // text and array size.
        std::map<size_t, std::string> copies;
        std::map<std::string, size_t, std::less<>> numeric; // parameter names, to their index
        for (size_t p = 0; p < m_fx.parameters.size(); ++p)
            if (m_fx.parameters[p].parameterClass != ParameterClass::Object)
                numeric.emplace(m_fx.parameters[p].name, p);
        if (numeric.empty())
            return copies;
        static const char* const assignments[] = {"=", "+=", "-=", "*=", "/=", "++", "--"};
        std::vector<bool> written(m_fx.parameters.size(), false);
        bool any = false;
        for (const Function& f : m_fx.functions) {
            auto [first, end] = bodyTokens(f);
            for (size_t i = first; i < end; ++i) {
                // Only a name followed by punctuation can be written, so the scan skips plain
                // reads quickly.
                if (m_tokens[i].kind != TK::Ident || (i > 0 && isChar(m_tokens[i - 1], '.')) ||
                    !(i + 1 < end && m_tokens[i + 1].kind == TK::Punct) )
                    continue;
                auto it = numeric.find(m_tokens[i].text);
                if (it == numeric.end() || written[it->second])
                    continue;
                size_t k = i + 1;
                // name.xy = ..., name[2] = ..., name[i].x += ...
                for (;;) {
                    if (k + 1 < end && m_tokens[k].text == "." && m_tokens[k + 1].kind == TK::Ident) {
                        k += 2;
                    } else if (k < end && m_tokens[k].text == "[") {
                        // Skips to the matching ']', counting nested brackets, so an index like
                        // [a[1]] is stepped over whole.
                        for (int depth = 0; k < end; ++k) {
                            depth += m_tokens[k].text == "[" ? 1 : m_tokens[k].text == "]" ? -1 : 0;
                            if (depth == 0)
                                break;
                        }
                        ++k;
                    } else {
                        break;
                    }
                }
                const bool prefix = i > 0 && (m_tokens[i - 1].text == "++" || m_tokens[i - 1].text == "--");
                if (prefix || (k < end && m_tokens[k].kind == TK::Punct &&
                               std::find(std::begin(assignments), std::end(assignments), m_tokens[k].text) !=
                                   std::end(assignments)))
                    written[it->second] = any = true;
            }
        }
        if (!any)
            return copies;
        for (size_t p = 0; p < m_fx.parameters.size(); ++p) {
            if (!written[p])
                continue;
            const Variable& v = m_fx.parameters[p];
            const std::string copy = "fx_copy_" + v.name;
            for (const Function& f : m_fx.functions)
                if (std::none_of(f.params.begin(), f.params.end(), [&](const FunctionParam& fp) { return fp.name == v.name; }))
                    renameInBody(f, v.name, copy);
            std::string type = v.typeName;
            if (!m_majorText[p].empty())
                type = m_majorText[p] + " " + type;
            copies[p] = "static " + type + " " + copy + (v.elements ? "[" + std::to_string(v.elements) + "]" : "") +
                        " = " + v.name + "; ";
        }
        return copies;
    }

    // "v.x = ..." on a float1 v: the shader compiler makes float1 a scalar
    // and takes no assignment to its swizzle; ".x" (or ".r") is dropped.
    void dropFloat1Swizzles()
    {
        // Names come from any "<type>1 name" pair anywhere in the tokens, globals, parameters,
        // locals and members alike, with no regard to scope. In bodies, every use of such a name
        // followed by .x or .r, read or written, loses the swizzle, unless the name is itself a
        // member after '.'.
        std::vector<std::string> names;
        for (size_t i = 0; i + 1 < m_tokens.size(); ++i) {
            const std::string& w = m_tokens[i].text;
            if (m_tokens[i].kind == TK::Ident && w.size() > 1 && w.back() == '1' && m_tokens[i + 1].kind == TK::Ident)
                for (const char* base : {"float", "half", "int", "uint", "bool", "double"})
                    if (w.compare(0, w.size() - 1, base) == 0)
                        names.push_back(m_tokens[i + 1].text);
        }
        if (names.empty())
            return;
        for (const Function& f : m_fx.functions) {
            auto [first, end] = bodyTokens(f);
            for (size_t i = first; i + 2 < end; ++i)
                if (m_tokens[i].kind == TK::Ident && m_tokens[i + 1].text == "." &&
                    (m_tokens[i + 2].text == "x" || m_tokens[i + 2].text == "r") &&
                    !(i > 0 && m_tokens[i - 1].text == ".") &&
                    std::find(names.begin(), names.end(), m_tokens[i].text) != names.end())
                    m_edits.push_back({m_tokens[i + 1].begin, m_tokens[i + 2].end, ""});
        }
    }

    // for (int i = 0; ...) {...} and i read after the loop: the old
    // compiler gave the variable the enclosing block's scope. Its
    // declaration moves in front of the loop; a later loop in that block
    // declaring the same name reuses it.
    void hoistLoopVariables()
    {
        // Each open block keeps the names already hoisted in it. A loop of the form for (type name
        // = ...) whose name is visible there only loses its type. Otherwise, when the name appears
        // after the loop's end anywhere later in the function, the declaration moves in front: for
        // (int i = 0; ...) {...} return i; becomes int i; for (i = 0; ...) {...} return i;.
        for (const Function& f : m_fx.functions) {
            auto [first, end] = bodyTokens(f);
            std::vector<std::vector<std::string>> hoisted(1); // per open block
            for (size_t i = first; i < end; ++i) {
                const Token& t = m_tokens[i];
                if (isChar(t, '{')) {
                    hoisted.emplace_back();
                    continue;
                }
                if (isChar(t, '}')) {
                    if (hoisted.size() > 1)
                        hoisted.pop_back();
                    continue;
                }
                ParameterType type;
                uint32_t r, c;
                bool isVector, isMatrix;
                if (!(t.kind == TK::Ident && t.text.size() == 3 && t.text == "for" && i + 4 < end && isChar(m_tokens[i + 1], '(') &&
                      m_tokens[i + 2].kind == TK::Ident && m_tokens[i + 3].kind == TK::Ident &&
                      m_tokens[i + 4].text == "=" &&
                      parseNumericName(m_tokens[i + 2].text, type, r, c, isVector, isMatrix)))
                    continue;
                const Token& typeTok = m_tokens[i + 2];
                const std::string& name = m_tokens[i + 3].text;
                bool visible = false;
                for (const auto& block : hoisted)
                    visible |= std::find(block.begin(), block.end(), name) != block.end();
                if (visible) {
                    m_edits.push_back({typeTok.begin, typeTok.end, ""});
                    continue;
                }
                // The loop's end: its parentheses, then a block or one statement.
                size_t k = i + 1;
                // Finds the ')' closing the loop header.
                for (int depth = 0; k < end; ++k) {
                    depth += m_tokens[k].text == "(" ? 1 : m_tokens[k].text == ")" ? -1 : 0;
                    if (depth == 0)
                        break;
                }
                // Then the end of the body: the '}' that closes a block, or the first ';' outside
                // brackets for a single statement.
                for (int depth = 0; ++k < end;) {
                    const std::string& s = m_tokens[k].text;
                    depth += (s == "{" || s == "(" || s == "[") ? 1 : (s == "}" || s == ")" || s == "]") ? -1 : 0;
                    if (depth == 0 && (s == ";" || s == "}"))
                        break;
                }
                bool usedAfter = false;
                for (size_t j = k + 1; j < end && !usedAfter; ++j)
                    usedAfter = m_tokens[j].kind == TK::Ident && m_tokens[j].text == name && m_tokens[j - 1].text != ".";
                if (!usedAfter)
                    continue;
                m_edits.push_back({t.begin, t.end, typeTok.text + " " + name + "; for"});
                m_edits.push_back({typeTok.begin, typeTok.end, ""});
                hoisted.back().push_back(name);
            }
        }
    }

    static const char* samplerTypeName(ParameterType t)
    {
        switch (t) {
        case ParameterType::Sampler1D: return "sampler1D";
        case ParameterType::Sampler3D: return "sampler3D";
        case ParameterType::SamplerCube: return "samplerCUBE";
        default: return "sampler2D";
        }
    }

    // Order matters: references are checked first, then samplers are typed, because the rewritten
    // declarations use their types and the aliases found. The copies are made before the
    // declarations that include them; all edits are then sorted and applied once. A technique
    // keeps only its first error; a bad reference in a sampler state is not caught here and fails
    // the whole parse.
    void finish()
    {
        for (Technique& t : m_fx.techniques) {
            try {
                for (const Pass& p : t.passes)
                    for (const StateAssignment& s : p.states)
                        checkReference(s);
            } catch (const Failure& f) {
                if (t.error.empty())
                    t.error = f.what();
            }
        }
        for (Variable& v : m_fx.parameters) {
            for (const StateAssignment& s : v.samplerStates)
                checkReference(s);
            typeSampler(v);
        }
        std::map<size_t, std::string> copies = copyWrittenUniforms();
        hoistLoopVariables();
        dropFloat1Swizzles();
        // Statics stay as written. Every other statement is rewritten as uniform declarations
        // only: numeric parameters with type, major text and size, samplers with their resolved
        // type, and no other objects. Semantics, annotations and initial values are dropped:
        // float4 c : COLOR = {1, 0, 0, 1}; becomes "uniform float4 c; ", followed by that
        // parameter's copy and second sampler names.
        for (const PendingDecl& d : m_pending) {
            if (d.keep)
                continue;
            std::string text;
            for (size_t idx : d.parameters) {
                const Variable& v = m_fx.parameters[idx];
                std::string type;
                if (v.parameterClass == ParameterClass::Object) {
                    if (!IsSamplerType(v.type))
                        continue;
                    type = samplerTypeName(v.type);
                } else {
                    type = v.typeName;
                    if (!m_majorText[idx].empty())
                        type = m_majorText[idx] + " " + type;
                }
                text += "uniform " + type + " " + v.name;
                if (v.elements > 0)
                    text += "[" + std::to_string(v.elements) + "]";
                text += "; " + copies[idx] + m_aliasDeclarations[idx];
            }
            m_edits.push_back({d.begin, d.end, text});
        }
        // Type names the old compiler read in any letter case ("Matrix m" in
        // a function) reach the shader compiler in lower case.
        for (size_t i = 0; i + 1 < m_tokens.size(); ++i) {
            const Token& t = m_tokens[i];
            const Token& after = m_tokens[i + 1];
            if (t.kind != TK::Ident || t.text.size() != 6 || !(after.kind == TK::Ident || isChar(after, '<')))
                continue;
            for (const char* word : {"matrix", "vector"})
                if (EqualNoCase(t.text, word) && t.text != word)
                    m_edits.push_back({t.begin, t.end, word});
        }
        // Untyped sampler parameters take their type from the reads in their own function's body.
        for (const SamplerParamEdit& e : m_samplerParams) {
            const Function& f = m_fx.functions[e.functionIndex];
            m_edits.push_back({e.begin, e.end, samplerTypeName(samplerTypeByUse(e.name, f.bodyBegin, f.bodyEnd))});
        }
        // After sorting by start, an edit that begins inside one already applied is skipped.
        std::sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
        const std::string& text = m_fx.source.text;
        std::string out;
        out.reserve(text.size());
        size_t at = 0;
        for (const Edit& e : m_edits) {
            if (e.begin < at)
                continue;
            out.append(text, at, e.begin - at);
            out += e.replacement;
            // Newlines of the replaced text are kept, so each line of the shader text stays on the
            // same line number as in the source.
            for (size_t i = e.begin; i < e.end; ++i)
                if (text[i] == '\n')
                    out += '\n';
            at = e.end;
        }
        out.append(text, at, std::string::npos);
        m_fx.shaderText = std::move(out);
    }

    void checkReference(const StateAssignment& s)
    {
        // Only Parameter values are checked: the name must exist, a constant element must lie
        // within the array (any element fails on a non-array), an index parameter is allowed only
        // on shader arrays and must be a scalar parameter, and a shader array needs one or the
        // other. Then the parameter's type must suit the state: textures, samplers, the matching
        // shader, matrices for transforms, vectors or scalars for float states, scalars otherwise.
        if (s.value.kind != StateValue::Kind::Parameter)
            return;
        const Variable* p = m_fx.FindParameter(s.value.parameter);
        if (!p)
            throw Failure(m_fx.source.Where(s.line) + ": error: unknown parameter '" + s.value.parameter + "'");
        const std::string where = m_fx.source.Where(s.line) + ": error: ";
        const bool shader = s.kind == StateKind::VertexShader || s.kind == StateKind::PixelShader;
        if (s.value.element >= 0 && static_cast<uint32_t>(s.value.element) >= p->elements)
            throw Failure(where + "'" + s.value.parameter + "' has no element " + std::to_string(s.value.element));
        if (!s.value.indexParameter.empty()) {
            const Variable* index = m_fx.FindParameter(s.value.indexParameter);
            if (!shader || p->elements == 0)
                throw Failure(where + "only an array of shaders can be indexed by a parameter");
            if (!index || index->parameterClass != ParameterClass::Scalar)
                throw Failure(where + "index '" + s.value.indexParameter + "' is not a numeric parameter");
        }
        if (shader && p->elements > 0 && s.value.element < 0 && s.value.indexParameter.empty())
            throw Failure(where + "'" + s.value.parameter + "' is an array: say which element");
        bool ok = true;
        if (s.kind == StateKind::Texture)
            ok = IsTextureType(p->type);
        else if (s.kind == StateKind::SamplerObject)
            ok = IsSamplerType(p->type);
        else if (s.kind == StateKind::VertexShader)
            ok = p->type == ParameterType::VertexShader;
        else if (s.kind == StateKind::PixelShader)
            ok = p->type == ParameterType::PixelShader;
        else if (s.kind == StateKind::Transform)
            ok = p->parameterClass == ParameterClass::MatrixRows || p->parameterClass == ParameterClass::MatrixColumns;
        else if (StateFloatCount(s.kind, s.state) > 0)
            ok = p->parameterClass == ParameterClass::Vector || p->parameterClass == ParameterClass::Scalar;
        else
            ok = p->parameterClass == ParameterClass::Scalar;
        if (!ok)
            throw Failure(m_fx.source.Where(s.line) + ": error: parameter '" + s.value.parameter +
                          "' has the wrong type for '" + s.name + "'");
    }

    // m_fx is the output being filled; m_messages collects warnings as parsing goes.
    ParsedEffect& m_fx;
    std::string& m_messages;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    size_t m_depth = 0;
    std::vector<Edit> m_edits;
    std::vector<PendingDecl> m_pending;
    // Parallel to m_fx.parameters, index for index.
    std::vector<std::string> m_majorText; // per parameter
    std::vector<SamplerParamEdit> m_samplerParams;
    std::map<std::string, Variable> m_structVars;
    std::map<std::string, Variable> m_typedefs;
    // Statics with values and parameters with defaults alike; referenceValue and primary tell them
    // apart through FindParameter.
    std::map<std::string, Values> m_constants;
    std::map<size_t, std::string> m_aliasDeclarations; // by parameter: its samplers' second names
    std::map<std::string, uint32_t> m_constantElements;  // of the arrays among them
    // A static's initialiser is being read: a uniform's default is no
    // constant there (the shader compiler reads the uniform itself).
    bool m_staticInitializer = false;
};

} // namespace

// --- 4. Entry points ---------------------------------------------------------
bool ParseEffect(PreprocessedSource source, ParsedEffect& out, std::string& messages)
{
    // out is reset first; on failure the error line is appended and false returned, with out left
    // partly filled. Warnings stay in messages either way.
    out = ParsedEffect();
    out.source = std::move(source);
    try {
        Parser p(out, messages);
        p.run();
    } catch (const Failure& f) {
        messages += f.what();
        messages += '\n';
        return false;
    }
    return true;
}

bool ParseEffectSource(const std::string& text, const std::string& name, const std::vector<Macro>& macros,
                       IncludeHandler* includes, ParsedEffect& out, std::string& messages)
{
    PreprocessedSource pre;
    // A preprocessing failure returns before anything is parsed.
    if (!Preprocess(text, name, macros, includes, pre, messages))
        return false;
    return ParseEffect(std::move(pre), out, messages);
}

} // namespace fendrel::fx
