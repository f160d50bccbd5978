/*
 * Builds an object's field schema and drives writing and reading it through a context. The context
 * picks each field's encoding by the key BKSerializationTypeKey gives for the field's pointer
 * type.
 */
#include "Data/Serialization/BKSerializable.h"

#include <typeindex>

#include "Data/Serialization/BKSerializationContext.h"

namespace Brakko::Data::Serialization {

void CBKSerializationSchema::AddField(const CBKString& name, const CBKAny& pointer)
{
    // operator[] creates the entry or returns the existing one, so a second field of the same name
    // replaces the first.
    _sObjInfo& info = m_CFields[name];
    info.m_CName = name;
    info.m_CValue = pointer;
}

void CBKSerializable::Serialize(Brakko::IO::IBKOStream<char>* stream, CBKSerializationContext* context)
{
    // The stream is handed to the context first because SerializeEntry and its handlers use the
    // context's stream, not a parameter.
    context->SetStream(stream);
    for (const auto& entry : m_CSchema.GetFields())
        context->SerializeEntry(entry.value);
}

void CBKSerializable::Deserialize(Brakko::IO::IBKIStream<char>* stream, CBKSerializationContext* context)
{
    context->SetStream(stream);
    for (const auto& entry : m_CSchema.GetFields())
        context->DeserializeEntry(entry.value);
}

const char* BKSerializationTypeKey(const std::type_info& pointerType)
{
    struct SKey {
        const std::type_info& type;
        const char* key;
    };
    // The plain-type strings must equal the keys in BKRegisterBuiltInHandlers; a mismatch makes
    // lookups miss and SerializeEntry throw.
    static const SKey kKeys[] = {
        {typeid(const signed char*), "signed char const *"},
        {typeid(const short*), "short const *"},
        {typeid(const int*), "int const *"},
        {typeid(const std::int64_t*), "__int64 const *"},
        {typeid(const unsigned char*), "unsigned char const *"},
        {typeid(const unsigned short*), "unsigned short const *"},
        {typeid(const unsigned int*), "unsigned int const *"},
        {typeid(const std::uint64_t*), "unsigned __int64 const *"},
        {typeid(const float*), "float const *"},
        {typeid(const double*), "double const *"},
        {typeid(const long double*), "long double const *"},
        {typeid(const CBKString*), "class Brakko::Data::CBKString const *"},
        {typeid(CBKSerializable* const*), BK_SERIALIZABLE_TYPE_KEY},
    };
    for (const SKey& entry : kKeys)
        if (entry.type == pointerType)
            return entry.key;
    // Any other type falls back to type_info::name(), whose text depends on the compiler.
    return pointerType.name();
}

}  // namespace Brakko::Data::Serialization
