// The C-style preprocessor in front of the effect parser: #define (object and
// function-like, # and ##), #undef, #if/#ifdef/#ifndef/#elif/#else/#endif with
// integer expressions, #include through a caller-supplied handler, #error.
// #pragma lines pass through unchanged for the shader compiler.
//
// The output keeps one output line per source line (directives and inactive
// lines become empty lines) and records where every output line came from,
// so later stages can report errors as "file(line)".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fendrel::fx {

// Whether an include name was written "name" (Local) or <name> (System).
enum class IncludeType : uint32_t { Local = 0, System = 1 };

// Supplies #include files. Open returns false when the file cannot be opened;
// otherwise data/bytes stay valid until Close(data).
class IncludeHandler {
public:
    virtual ~IncludeHandler() = default;
    virtual bool Open(IncludeType type, const char* fileName, const void* parentData, const void** data,
                      uint32_t* bytes) = 0;
    virtual void Close(const void* data) = 0;
};

struct LineOrigin {
    uint32_t file = 0; // index into PreprocessedSource::files
    uint32_t line = 0; // 1-based line in that file
};

struct PreprocessedSource {
    std::string text;               // lines joined with '\n'
    std::vector<LineOrigin> lines;  // one per output line
    std::vector<std::string> files; // [0] is the main source's name

    // "file(line)" for a 0-based output line.
    std::string Where(uint32_t outputLine) const;
};

struct Macro {
    std::string name;
    std::string definition; // may be empty
};

// Returns false with a compiler-style message in errors
// ("name(line): error: ...") when preprocessing fails.
bool Preprocess(const std::string& source, const std::string& sourceName, const std::vector<Macro>& macros,
                IncludeHandler* includes, PreprocessedSource& out, std::string& errors);

} // namespace fendrel::fx
