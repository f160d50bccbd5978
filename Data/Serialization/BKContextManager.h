// CBKContextManager: the handler tables of the named serialization contexts
// ("text", "binary", "compression") and the factory of contexts.
#pragma once

#include "Data/Serialization/BKSerializationContext.h"
#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKSingleton.h"
#include "bkcode/common/BKSmartPtr.h"
#include "bkcode/common/BKString.h"

namespace Brakko::Data::Serialization {

class CBKContextManager : public Brakko::Common::CBKSingleton<CBKContextManager> {
public:
    struct _sSerializationHandlerInfo {
        CBKString m_CTypeKey;
        BKWriteHandler m_pWrite = nullptr;
        BKReadHandler m_pRead = nullptr;
    };

    // Appends a handler to the context name's list (a later one for the same
    // key wins when contexts are created).
    void Register(const CBKString& contextName, const CBKString& typeKey, BKWriteHandler write, BKReadHandler read);

    // A new "text", "binary" or "compression" context (any letter case) with
    // the handlers registered under that name; empty for any other name.
    Brakko::Common::CBKSmartPtr<CBKSerializationContext> CreateContext(const CBKString& name) const;

protected:
    // Registers the built-in handlers.
    CBKContextManager();
    friend class Brakko::Common::CBKSingleton<CBKContextManager>;

private:
    CBKMap<CBKString, CBKArray<_sSerializationHandlerInfo>> m_CHandlers;
};

}  // namespace Brakko::Data::Serialization
