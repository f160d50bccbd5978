// Effect files through the preprocessor and parser. The input's first line
// (up to 200 bytes) doubles as the text of an include file "inc.fxh", so
// includes and macros from them get exercised too.
#include "platform/fx/EffectParser.h"

#include <cstdint>
#include <string>

namespace {

class OneInclude : public fendrel::fx::IncludeHandler {
public:
    std::string text;
    bool Open(fendrel::fx::IncludeType, const char* name, const void*, const void** data, uint32_t* bytes) override
    {
        if (std::string(name) != "inc.fxh")
            return false;
        *data = text.data();
        *bytes = static_cast<uint32_t>(text.size());
        return true;
    }
    void Close(const void*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string source(reinterpret_cast<const char*>(data), size);
    OneInclude includes;
    size_t eol = source.find('\n');
    includes.text = source.substr(0, eol == std::string::npos ? std::min<size_t>(size, 200) : std::min<size_t>(eol, 200));
    fendrel::fx::ParsedEffect effect;
    std::string messages;
    fendrel::fx::ParseEffectSource(source, "fuzz.fx", {{"FUZZ", "1"}}, &includes, effect, messages);
    return 0;
}
