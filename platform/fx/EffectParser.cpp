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
    if (parameterClass == ParameterClass::Struct) {
        uint32_t n = 0;
        for (const Variable& m : members)
            n += m.ComponentCount() * std::max<uint32_t>(1, m.elements);
        return n;
    }
    if (parameterClass == ParameterClass::Object)
        return 0;
    return rows * columns;
}

uint32_t Variable::ByteSize() const
{
    uint32_t count = std::max<uint32_t>(1, elements);
    if (parameterClass == ParameterClass::Object)
        return 4 * count;
    return ComponentCount() * 4 * count;
}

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

constexpr uint32_t kMaxElements = 65536;
constexpr size_t kMaxNesting = 64;
// Numeric components of one variable's value (4 MB), and of an initial value.
constexpr uint64_t kMaxComponents = 1u << 20;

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

std::vector<Token> tokenize(const std::string& s)
{
    std::vector<Token> out;
    size_t i = 0, n = s.size();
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

struct Edit {
    size_t begin, end;
    std::string replacement;
};

// A global declaration statement whose shader text is regenerated after
// parsing (sampler types are only known once every function was seen).
struct PendingDecl {
    size_t begin, end;
    bool keep;
    std::vector<size_t> parameters;
};

struct SamplerParamEdit {
    size_t begin, end; // the "sampler" type token of a function parameter
    std::string name;
    size_t functionIndex;
};

using Values = std::vector<double>;

// --- 3. Parser ---------------------------------------------------------------
class Parser {
public:
    Parser(ParsedEffect& effect, std::string& messages)
        : m_fx(effect), m_messages(messages), m_tokens(tokenize(effect.source.text))
    {
    }

    void run()
    {
        while (peek().kind != TK::End) {
            const Token& t = peek();
            if (t.kind == TK::Punct && t.text == ";") {
                next();
            } else if (t.kind == TK::Punct && t.text == "[") {
                skipBalanced("[", "]"); // function attributes
            } else if (t.kind == TK::Ident && (t.text == "technique" || t.text == "technique9" ||
                                               t.text == "technique10" || t.text == "technique11" ||
                                               t.text == "Technique")) {
                size_t begin = t.begin;
                parseTechnique();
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
        finish();
    }

private:
    // --- token helpers ---------------------------------------------------
    const Token& peek(size_t k = 0) const
    {
        size_t i = std::min(m_pos + k, m_tokens.size() - 1);
        return m_tokens[i];
    }
    const Token& next()
    {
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
    [[noreturn]] void fail(const Token& t, const std::string& message)
    {
        throw Failure(m_fx.source.Where(t.line) + ": error: " + message);
    }
    // One level of expression nesting for as long as it lives; the level is
    // given back however the expression ends, errors included, because a
    // failed static initialiser is skipped and parsing goes on.
    class Nesting {
    public:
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
    static bool isNullName(const Token& t) { return t.kind == TK::Ident && (t.text == "NULL" || t.text == "null"); }
    void warn(const Token& t, const std::string& message)
    {
        m_messages += m_fx.source.Where(t.line) + ": warning: " + message + "\n";
    }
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
        Variable proto;
        bool isStatic = false;
        bool isShared = false;
        bool isConst = false;
        bool hasMajor = false;
        std::string majorText;
    };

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
        } else if (w == "vector" || w == "matrix") {
            next();
            bool isMatrix = w == "matrix";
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
            v = m_structVars[s->name];
        } else if (w == "struct" && peek(1).kind == TK::Ident && m_fx.FindStruct(peek(1).text)) {
            next();
            v = m_structVars[next().text];
        } else {
            m_pos = save;
            return false;
        }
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
        const Token& first = peek();
        size_t begin = first.begin;
        TypeSpec spec;
        size_t typeStart = m_pos;
        if (!parseType(spec))
            fail(first, "unexpected " + describe(first));
        // The return type as written, without storage modifiers.
        size_t typeTokens = typeStart;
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
                if (v.type != ParameterType::Void && !v.value.empty())
                    m_constants[v.name] = toValues(v);
            } else {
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

    void parseDeclarator(Variable& v, const TypeSpec& spec)
    {
        if (isPunct("[")) {
            next();
            if (isPunct("]"))
                fail(peek(), "array '" + v.name + "' needs a size");
            v.elements = smallInt();
            if (v.elements == 0)
                fail(peek(), "array size must be positive");
            expect("]");
            if (isPunct("["))
                fail(peek(), "multi-dimensional arrays are not supported");
        }
        checkSize(v, peek());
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
            parseInitializer(v, spec);
        } else if (v.parameterClass != ParameterClass::Object) {
            v.value.assign(v.ByteSize(), 0);
        }
        if (v.parameterClass == ParameterClass::Object && v.strings.empty() &&
            v.type == ParameterType::String)
            v.strings.assign(std::max<uint32_t>(1, v.elements), std::string());
    }

    std::vector<Variable> parseAnnotations()
    {
        expect("<");
        std::vector<Variable> out;
        while (!accept(">")) {
            TypeSpec spec;
            const Token& at = peek();
            if (!parseType(spec))
                fail(at, "expected an annotation type but found " + describe(at));
            Variable a = spec.proto;
            a.line = at.line;
            a.flags |= ParameterAnnotation;
            a.name = expectIdent("an annotation name");
            if (isPunct("[")) {
                next();
                a.elements = smallInt();
                expect("]");
            }
            expect("=");
            parseInitializer(a, spec);
            expect(";");
            out.push_back(std::move(a));
        }
        return out;
    }

    void parseInitializer(Variable& v, const TypeSpec& spec)
    {
        const Token& at = peek();
        if (v.parameterClass == ParameterClass::Object) {
            switch (v.type) {
            case ParameterType::String: {
                bool braces = accept("{");
                do {
                    if (peek().kind != TK::String)
                        fail(peek(), "expected a string for '" + v.name + "'");
                    v.strings.push_back(next().text);
                } while (braces && accept(",") && !isPunct("}"));
                if (braces)
                    expect("}");
                return;
            }
            case ParameterType::Sampler:
            case ParameterType::Sampler1D:
            case ParameterType::Sampler2D:
            case ParameterType::Sampler3D:
            case ParameterType::SamplerCube:
                if (peek().text != "sampler_state")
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
                StateValue sv = parseStateValueForShader();
                if (sv.kind == StateValue::Kind::Shader) {
                    v.shader = sv.shader;
                    v.hasShader = true;
                }
                return;
            }
            default:
                fail(at, "'" + v.name + "' cannot have an initial value");
            }
        }
        if (peek().kind == TK::Ident && peek().text == "compile")
            fail(at, "'compile' needs a VertexShader or PixelShader variable");
        Values values;
        size_t save = m_pos;
        try {
            values = constantExpression();
        } catch (const Failure& f) {
            if (spec.isStatic) {
                // Static values are for the shader compiler only.
                m_pos = save;
                skipToDeclaratorEnd();
                return;
            }
            throw;
        }
        assignValues(v, values, at);
    }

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
        if (totalComponents(v) > kMaxComponents)
            fail(at, "'" + v.name + "' is too large");
    }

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
        const double x = std::clamp(std::trunc(d), -2147483648.0, 4294967295.0);
        return x < 0 ? static_cast<uint32_t>(static_cast<int32_t>(x)) : static_cast<uint32_t>(x);
    }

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
        Nesting level(*this);
        return additive();
    }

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
        }
        return v;
    }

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
            TypeSpec spec;
            size_t save = m_pos;
            if (parseType(spec) && accept("("))
                return list(")");
            m_pos = save;
            auto it = m_constants.find(t.text);
            if (it != m_constants.end()) {
                next();
                return it->second;
            }
        }
        fail(t, "expected a constant value but found " + describe(t));
    }

    double parseNumber(const Token& t)
    {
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
                if (spec.proto.type == ParameterType::Sampler && m_tokens[m_pos - 2].text == "sampler")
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
        block.line = keyword.line;
        if (peek().kind == TK::Ident)
            block.name = next().text;
        if (isPunct("<"))
            block.annotations = parseAnnotations();
        expect("{");
    }

    void parseTechnique()
    {
        const Token& kw = next();
        Technique t;
        parseBlockHeader(t, kw);
        while (!accept("}")) {
            const Token& pt = peek();
            if (pt.kind != TK::Ident || pt.text != "pass")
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

    StateValue parseStateValueForShader()
    {
        StateValue v;
        const Token& t = peek();
        if (t.kind == TK::Ident && t.text == "compile") {
            // compile profile Function(args)
            next();
            parseShaderCall(v, t, false);
            return v;
        }
        if (t.kind == TK::Ident && (t.text == "asm"))
            fail(t, "assembly shaders are not supported");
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
    bool referenceValue(StateValue& v)
    {
        std::string ref;
        if (!parameterReference(ref))
            return false;
        v.kind = StateValue::Kind::Parameter;
        v.parameter = ref;
        return true;
    }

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
    bool parameterReference(std::string& name)
    {
        if (isPunct("<") && peek(1).kind == TK::Ident && isPunct(">", 2)) {
            next();
            name = next().text;
            next();
            return true;
        }
        if (isPunct("(") && peek(1).kind == TK::Ident && isPunct(")", 2)) {
            next();
            name = next().text;
            next();
            return true;
        }
        if (peek().kind == TK::Ident && m_fx.FindParameter(peek().text)) {
            name = next().text;
            return true;
        }
        return false;
    }

    StateAssignment parseStateAssignment(bool inSamplerState)
    {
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
        if (!LookUpState(a.name, a.kind, a.state, isFloat))
            fail(nameTok, "unknown state '" + a.name + "'");
        if (inSamplerState && a.kind != StateKind::Sampler && a.kind != StateKind::Texture)
            fail(nameTok, "'" + a.name + "' is not a sampler state");
        if (accept("[")) {
            a.index = smallInt();
            expect("]");
        }
        if (a.kind == StateKind::Texture && inSamplerState)
            a.index = 0;
        expect("=");
        const Token& valueTok = peek();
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
            if (a.kind == StateKind::Transform && a.state == gfx::TS::Texture0 && a.index > 7)
                fail(nameTok, "'" + a.name + "' takes a texture stage from 0 to 7");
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
        if (v.type != ParameterType::Sampler)
            return;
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
            }
        }
        if (v.type == ParameterType::Sampler)
            v.type = samplerTypeByUse(v.name, 0, m_fx.source.text.size());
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

    void finish()
    {
        for (const Technique& t : m_fx.techniques)
            for (const Pass& p : t.passes)
                for (const StateAssignment& s : p.states)
                    checkReference(s);
        for (Variable& v : m_fx.parameters) {
            for (const StateAssignment& s : v.samplerStates)
                checkReference(s);
            typeSampler(v);
        }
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
                text += "; ";
            }
            m_edits.push_back({d.begin, d.end, text});
        }
        for (const SamplerParamEdit& e : m_samplerParams) {
            const Function& f = m_fx.functions[e.functionIndex];
            m_edits.push_back({e.begin, e.end, samplerTypeName(samplerTypeByUse(e.name, f.bodyBegin, f.bodyEnd))});
        }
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
        if (s.value.kind != StateValue::Kind::Parameter)
            return;
        const Variable* p = m_fx.FindParameter(s.value.parameter);
        if (!p)
            throw Failure(m_fx.source.Where(s.line) + ": error: unknown parameter '" + s.value.parameter + "'");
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

    ParsedEffect& m_fx;
    std::string& m_messages;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    size_t m_depth = 0;
    std::vector<Edit> m_edits;
    std::vector<PendingDecl> m_pending;
    std::vector<std::string> m_majorText; // per parameter
    std::vector<SamplerParamEdit> m_samplerParams;
    std::map<std::string, Variable> m_structVars;
    std::map<std::string, Variable> m_typedefs;
    std::map<std::string, Values> m_constants;
};

} // namespace

// --- 4. Entry points ---------------------------------------------------------
bool ParseEffect(PreprocessedSource source, ParsedEffect& out, std::string& messages)
{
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
    if (!Preprocess(text, name, macros, includes, pre, messages))
        return false;
    return ParseEffect(std::move(pre), out, messages);
}

} // namespace fendrel::fx
