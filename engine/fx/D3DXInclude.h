#pragma once
// D3DXInclude: the #include files of effects, opened through the stream
// dispatcher like the effect files themselves (file system, RAR archive file
// or the archive appended to the player), so a recording "filelist.txt"
// lists them and a packed demo is whole. A name resolves through the
// dispatcher's own search only, never relative to the including file.
//
// Each opened file's stream is taken from the dispatcher (TakeStream) and
// held until Close(data), so nested includes and the effect being loaded do
// not close each other's data. Open answers false (no data) when the file
// cannot be opened; Close of unknown data does nothing.

#include <map>

#include "bkcode/common/BKSmartPtr.h"
#include "io/BKStream.h"
#include "platform/fx/Preprocessor.h"

namespace molvar::fx {

class D3DXInclude : public fendrel::fx::IncludeHandler {
public:
    D3DXInclude() = default;
    ~D3DXInclude() override = default;
    D3DXInclude(const D3DXInclude&) = delete;
    D3DXInclude& operator=(const D3DXInclude&) = delete;

    bool Open(fendrel::fx::IncludeType type, const char* fileName, const void* parentData, const void** data,
              std::uint32_t* bytes) override;
    void Close(const void* data) override;

    // Files opened and not yet closed.
    std::size_t GetOpenCount() const { return m_aOpen.size(); }

private:
    std::map<const void*, Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>>> m_aOpen;
};

}  // namespace molvar::fx
