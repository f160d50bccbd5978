// Objects that write themselves to streams field by field.
//
// A CBKSerializable lists its persistent fields in a schema (field name ->
// read-only pointer to the field). A serialization context decides how each
// field is encoded. Fields are visited in ascending case-insensitive order of
// their names, whatever order they were added in. A schema points into its
// own object: each object builds its schema in its constructor, and copying
// an object must not copy the schema.
#pragma once

#include <cstdint>

#include "Data/BKAny.h"
#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKString.h"
#include "io/BKStream.h"

namespace Brakko::Data::Serialization {

class CBKSerializationContext;
class CBKSerializable;

class CBKSerializationSchema {
public:
    struct _sObjInfo {
        CBKString m_CName;
        CBKAny m_CValue;  // holds `T const*`, the field
    };

    // Adds the field, replacing a field of the same name.
    void AddField(const CBKString& name, const CBKAny& pointer);

    using Map = CBKMap<CBKString, _sObjInfo>;
    const Map& GetFields() const { return m_CFields; }
    size_t GetSize() const { return m_CFields.GetSize(); }

private:
    Map m_CFields;
};

class CBKSerializable {
public:
    CBKSerializable() = default;
    // The copy's schema is empty: a schema points into its own object.
    CBKSerializable(const CBKSerializable&) {}
    CBKSerializable& operator=(const CBKSerializable&) { return *this; }
    virtual ~CBKSerializable() = default;

    // Writes every schema field through the context, in schema order.
    virtual void Serialize(Brakko::IO::IBKOStream<char>* stream, CBKSerializationContext* context);
    // Reads every schema field through the context, in schema order.
    virtual void Deserialize(Brakko::IO::IBKIStream<char>* stream, CBKSerializationContext* context);

    void AddField(const CBKString& name, const signed char* field) { Add(name, field); }
    void AddField(const CBKString& name, const short* field) { Add(name, field); }
    void AddField(const CBKString& name, const int* field) { Add(name, field); }
    void AddField(const CBKString& name, const std::int64_t* field) { Add(name, field); }
    void AddField(const CBKString& name, const unsigned char* field) { Add(name, field); }
    void AddField(const CBKString& name, const unsigned short* field) { Add(name, field); }
    void AddField(const CBKString& name, const unsigned int* field) { Add(name, field); }
    void AddField(const CBKString& name, const std::uint64_t* field) { Add(name, field); }
    void AddField(const CBKString& name, const float* field) { Add(name, field); }
    void AddField(const CBKString& name, const double* field) { Add(name, field); }
    void AddField(const CBKString& name, const long double* field) { Add(name, field); }
    void AddField(const CBKString& name, const CBKString* field) { Add(name, field); }
    // A nested object, written through the same context.
    void AddField(const CBKString& name, CBKSerializable* const* field) { Add(name, field); }

    const CBKSerializationSchema& GetSchema() const { return m_CSchema; }

private:
    template <class T>
    void Add(const CBKString& name, const T* field)
    {
        m_CSchema.AddField(name, CBKAny(field));
    }

    CBKSerializationSchema m_CSchema;
};

// The key under which handlers for a descriptor's field type are registered,
// e.g. "int const *" or "class Brakko::Data::CBKString const *". Types
// without a fixed key give the run-time type's own name.
const char* BKSerializationTypeKey(const std::type_info& pointerType);

// The key of a nested serializable object.
inline constexpr const char* BK_SERIALIZABLE_TYPE_KEY = "class Brakko::Data::Serialization::CBKSerializable * const *";

}  // namespace Brakko::Data::Serialization
