/*
 * Keeps, per context name, the list of handler pairs registered for it, and builds contexts
 * preloaded with them. The constructor registers the built-in handlers, so every context created
 * under a known name starts with them.
 */
#include "Data/Serialization/BKContextManager.h"

#include "Data/Serialization/BKContextHandlers.h"

namespace Brakko::Data::Serialization {

using Brakko::Common::CBKSmartPtr;

CBKContextManager::CBKContextManager()
{
    BKRegisterBuiltInHandlers(*this);
}

void CBKContextManager::Register(const CBKString& contextName, const CBKString& typeKey, BKWriteHandler write,
                                 BKReadHandler read)
{
    _sSerializationHandlerInfo info;
    info.m_CTypeKey = typeKey;
    info.m_pWrite = write;
    info.m_pRead = read;
    // operator[] creates the list on first use. Duplicates are kept, and the later one replaces
    // the earlier when CreateContext installs them in order.
    m_CHandlers[contextName].Add(info);
}

CBKSmartPtr<CBKSerializationContext> CBKContextManager::CreateContext(const CBKString& name) const
{
    CBKSmartPtr<CBKSerializationContext> context;
    // An unknown name returns the still-empty pointer without looking at any handlers.
    if (name == "text")
        context = new CBKTextContext();
    else if (name == "binary")
        context = new CBKBinaryContext();
    else if (name == "compression")
        context = new CBKCompressionContext();
    else
        return context;

    if (const CBKArray<_sSerializationHandlerInfo>* handlers = m_CHandlers.Find(name)) {
        for (size_t i = 0; i < handlers->GetSize(); ++i) {
            const _sSerializationHandlerInfo& info = (*handlers)[i];
            context->SetWriteHandler(info.m_CTypeKey, info.m_pWrite);
            context->SetReadHandler(info.m_CTypeKey, info.m_pRead);
        }
    }
    return context;
}

}  // namespace Brakko::Data::Serialization
