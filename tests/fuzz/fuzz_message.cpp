// Command messages as the listener reads them from a script or a connection:
// any bytes give messages or a clean exception, never a crash or overrun.
#include <cstddef>
#include <cstdint>

#include "app/BKMessage.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "io/BKStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Brakko;
    static const bool quiet = [] {
        // Exceptions write their message to the error log when they die.
        Common::CBKLog::Instance().SetFactory(Common::CBKLog::eError, [] {
            return Common::CBKSmartPtr<IO::IBKOStream<char>>(new IO::CBKIONullStream<char>());
        });
        return true;
    }();
    (void)quiet;
    IO::CBKIMStream<char> stream(reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<int>(size));
    Data::CBKMessageReader reader(stream);
    for (int i = 0; i < 100000 && !reader.AtEnd(); ++i) {
        Data::CBKMessage message;
        try {
            message.Read(reader);
        } catch (const Data::Exceptions::CBKException&) {
            break;
        }
    }
    return 0;
}
