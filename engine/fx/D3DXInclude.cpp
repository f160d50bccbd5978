#include "engine/fx/D3DXInclude.h"

#include "bkcode/common/BKException.h"
#include "io/BKStreamDispatcher.h"

namespace molvar::fx {

bool D3DXInclude::Open(fendrel::fx::IncludeType, const char* fileName, const void*, const void** data,
                       std::uint32_t* bytes)
{
    *data = nullptr;
    *bytes = 0;
    try {
        auto& dispatcher = Brakko::DemoSys::CBKStreamDispatcher::Instance();
        dispatcher.Open(fileName ? fileName : "");
        const char* address = dispatcher.GetDataAddress();
        const int size = dispatcher.GetDataSize();
        if (!address || size <= 0) {
            // A missing archive entry opens as no data: the file is not there.
            dispatcher.Close();
            return false;
        }
        Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>> stream = dispatcher.TakeStream();
        m_aOpen[address] = stream;
        *data = address;
        *bytes = static_cast<std::uint32_t>(size);
        return true;
    } catch (...) {
        // The preprocessor reports the include as missing, with its line.
        return false;
    }
}

void D3DXInclude::Close(const void* data)
{
    try {
        m_aOpen.erase(data);
    } catch (...) {
    }
}

}  // namespace molvar::fx
