// Serialization contexts: how each field type is encoded.
#pragma once

#include "Data/Serialization/BKSerializable.h"
#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKString.h"
#include "io/BKStream.h"

namespace Brakko::Data::Serialization {

using BKWriteHandler = void (*)(const CBKSerializationSchema::_sObjInfo& field, Brakko::IO::IBKOStream<char>* stream);
using BKReadHandler = void (*)(const CBKSerializationSchema::_sObjInfo& field, Brakko::IO::IBKIStream<char>* stream);

class CBKSerializationContext {
public:
    // A context without handlers (readers that decode fields themselves).
    explicit CBKSerializationContext(const CBKString& name);
    virtual ~CBKSerializationContext() = default;

    // Writes one field: its type's write handler, else (a nested object) the
    // object's own Serialize; throws "Could not serialize object %s of type %s"
    // for a type without either.
    virtual void SerializeEntry(const CBKSerializationSchema::_sObjInfo& field);
    // Reads one field the same way ("Could not deserialize object %s of type %s").
    void DeserializeEntry(const CBKSerializationSchema::_sObjInfo& field);

    void SetStream(Brakko::IO::IBKOStream<char>* stream) { m_pOutput = stream; }
    void SetStream(Brakko::IO::IBKIStream<char>* stream) { m_pInput = stream; }
    Brakko::IO::IBKOStream<char>* GetOutputStream() const { return m_pOutput; }
    Brakko::IO::IBKIStream<char>* GetInputStream() const { return m_pInput; }

    // Registering a key again replaces its handler.
    void SetWriteHandler(const CBKString& typeKey, BKWriteHandler handler);
    void SetReadHandler(const CBKString& typeKey, BKReadHandler handler);
    bool HasWriteHandler(const CBKString& typeKey) const { return m_CWriteHandlers.Contains(typeKey); }
    bool HasReadHandler(const CBKString& typeKey) const { return m_CReadHandlers.Contains(typeKey); }

    const CBKString& GetName() const { return m_CName; }
    // Kept for the scene reader and writer; the context does not use them.
    int GetVersion() const { return m_iVersion; }
    void SetVersion(int version) { m_iVersion = version; }
    int GetOptions() const { return m_iOptions; }
    void SetOptions(int options) { m_iOptions = options; }

private:
    Brakko::IO::IBKOStream<char>* m_pOutput = nullptr;
    Brakko::IO::IBKIStream<char>* m_pInput = nullptr;
    CBKMap<CBKString, BKWriteHandler> m_CWriteHandlers;
    CBKMap<CBKString, BKReadHandler> m_CReadHandlers;
    CBKString m_CName;
    int m_iVersion = -1;
    int m_iOptions = 0;
};

class CBKTextContext : public CBKSerializationContext {
public:
    CBKTextContext() : CBKSerializationContext("text") {}
};

class CBKBinaryContext : public CBKSerializationContext {
public:
    CBKBinaryContext() : CBKSerializationContext("binary") {}
};

class CBKCompressionContext : public CBKSerializationContext {
public:
    CBKCompressionContext() : CBKSerializationContext("compression") {}
};

}  // namespace Brakko::Data::Serialization
