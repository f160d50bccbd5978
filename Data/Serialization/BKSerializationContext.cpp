/*
 * Dispatches each schema field to the handler registered for its type key, or recurses into a
 * nested serializable object with the same context. Nested fields therefore share the context's
 * handlers and stream. The stream must be set with SetStream before an entry is written or read;
 * CBKSerializable::Serialize and Deserialize do that.
 */
#include "Data/Serialization/BKSerializationContext.h"

#include <cstring>

#include "bkcode/common/BKException.h"

namespace Brakko::Data::Serialization {

using Brakko::Data::Exceptions::CBKException;

CBKSerializationContext::CBKSerializationContext(const CBKString& name) : m_CName(name)
{
}

void CBKSerializationContext::SetWriteHandler(const CBKString& typeKey, BKWriteHandler handler)
{
    m_CWriteHandlers[typeKey] = handler;
}

void CBKSerializationContext::SetReadHandler(const CBKString& typeKey, BKReadHandler handler)
{
    m_CReadHandlers[typeKey] = handler;
}

void CBKSerializationContext::SerializeEntry(const CBKSerializationSchema::_sObjInfo& field)
{
    const char* key = BKSerializationTypeKey(field.m_CValue.GetType());
    // A key present with a null handler counts as missing, so it falls through to the
    // nested-object check.
    if (const BKWriteHandler* handler = m_CWriteHandlers.Find(key); handler != nullptr && *handler != nullptr) {
        (*handler)(field, m_pOutput);
        return;
    }
    if (std::strcmp(key, BK_SERIALIZABLE_TYPE_KEY) == 0) {
        CBKSerializable* const* slot = *any_cast<CBKSerializable* const*>(&field.m_CValue);
        // A null slot, or a slot holding a null object pointer, also ends in the throw below.
        if (CBKSerializable* object = slot != nullptr ? *slot : nullptr) {
            // Passing this keeps nested fields on the same handlers; the nested Serialize sets the
            // same stream again.
            object->Serialize(m_pOutput, this);
            return;
        }
    }
    throw CBKException(CBKString("Could not serialize object %s of type %s", field.m_CName.c_str(), key));
}

void CBKSerializationContext::DeserializeEntry(const CBKSerializationSchema::_sObjInfo& field)
{
    const char* key = BKSerializationTypeKey(field.m_CValue.GetType());
    if (const BKReadHandler* handler = m_CReadHandlers.Find(key); handler != nullptr && *handler != nullptr) {
        (*handler)(field, m_pInput);
        return;
    }
    if (std::strcmp(key, BK_SERIALIZABLE_TYPE_KEY) == 0) {
        CBKSerializable* const* slot = *any_cast<CBKSerializable* const*>(&field.m_CValue);
        if (CBKSerializable* object = slot != nullptr ? *slot : nullptr) {
            object->Deserialize(m_pInput, this);
            return;
        }
    }
    throw CBKException(CBKString("Could not deserialize object %s of type %s", field.m_CName.c_str(), key));
}

}  // namespace Brakko::Data::Serialization
