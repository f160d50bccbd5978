// One command message or reply: a size, a type and a text, written as
// "size;type;text;" with no other separators. Scripts, archive scripts and
// the editing connection all carry a flat run of these.
//
// Types: 1 command (to the player) or reply (from it), 2 information text,
// 3 argument push, 4 enumeration start, 5 enumeration end.
#pragma once

#include <cstdint>

#include "Data/Serialization/BKSerializable.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"
#include "io/BKConnectionStream.h"
#include "io/BKStream.h"

namespace Brakko::Data {

// What a message is, by its type field.
enum EMessageType : int {
    eCommandMessage = 1,         // a command to the player, or the reply to one
    eInformationMessage = 2,     // a text for the information box, or an informational reply
    eArgumentMessage = 3,        // an argument pushed onto the argument stack
    eEnumerationMessage = 4,     // an entry of an enumeration reply (the first is "(EnumStart)")
    eEnumerationEndMessage = 5,  // the end of an enumeration reply
};

// A field of more characters than a message carries (the text names the
// field's first characters).
class CBKFieldOverflow : public Exceptions::CBKException {
public:
    explicit CBKFieldOverflow(const CBKString& message) : CBKException(message) {}
};

// Thrown by the reader when a message that has begun is cut off: its peer
// left and the next bytes are another peer's. Those bytes stay buffered and
// begin the next message.
class CBKConnectionChanged {};

// Pulls bytes from an input stream in blocks, so reading a message byte by
// byte costs no stream call (and on a socket no system call) per byte.
// A socket read returns what has arrived, so the block never waits for more
// than one byte.
//
// On a stream fed by a series of peers (IBKConnectionStream) the reader keeps
// track of the peer its bytes came from: a message never mixes two peers.
class CBKMessageReader {
public:
    explicit CBKMessageReader(IO::IBKIStream<char>& stream);
    CBKMessageReader(const CBKMessageReader&) = delete;
    CBKMessageReader& operator=(const CBKMessageReader&) = delete;

    // The next byte, or -1 when the stream delivers no more.
    int Next()
    {
        if (m_pCurrent < m_pEnd)
            return static_cast<unsigned char>(*m_pCurrent++);
        return Refill();
    }
    // True when nothing is buffered and the stream has no more data. May
    // wait for data on a stream that blocks.
    bool AtEnd();

    // Bracket one message: inside, bytes from another peer throw
    // CBKConnectionChanged.
    void BeginMessage();
    void EndMessage() { m_bInMessage = false; }
    // The peer of the message read last (0 on a plain stream).
    std::uint64_t GetMessageConnection() const { return m_uMessageConnection; }
    // Forgets what is buffered (the bytes of a peer that was hung up on).
    void DiscardBuffered() { m_pCurrent = m_pEnd; }
    // True when the buffer holds the whole next message (three fields, none
    // over the limit): reading it needs no stream read and cannot fail.
    bool HasCompleteMessage() const;

private:
    int Refill();

    IO::IBKIStream<char>& m_rStream;
    IO::IBKConnectionStream* m_pConnections = nullptr;
    std::uint64_t m_uBufferConnection = 0;
    std::uint64_t m_uMessageConnection = 0;
    bool m_bInMessage = false;
    char m_acBlock[4096];
    const char* m_pCurrent = m_acBlock;
    const char* m_pEnd = m_acBlock;
};

class CBKMessage : public Serialization::CBKSerializable {
public:
    // A field holds at most this many characters (one byte of the 256-byte
    // field buffer stays for the terminator).
    static constexpr int kMaxFieldLength = 255;

    // Type 2, empty text.
    CBKMessage();
    CBKMessage(const CBKString& text, int type);
    CBKMessage(const CBKMessage& other);
    CBKMessage& operator=(const CBKMessage& other);
    ~CBKMessage() override = default;

    // Replaces the text and recomputes the size; the type stays.
    void SetMsg(const CBKString& text);
    void SetMsg(const char* text);
    const CBKString& GetMsg() const { return m_CMsg; }

    // Sets both type members.
    void SetType(int type);
    int GetType() const { return m_iType; }
    int GetSize() const { return m_iSize; }

    // The text form; the context is not used (the form is fixed).
    void Serialize(IO::IBKOStream<char>* stream, Serialization::CBKSerializationContext* context) override;
    // Reads one message byte by byte from the stream.
    void Deserialize(IO::IBKIStream<char>* stream, Serialization::CBKSerializationContext* context) override;

    // Reads one message through a block reader (the listener's way).
    void Read(CBKMessageReader& reader);
    // Writes the text form with a single stream write.
    void Write(IO::IBKOStream<char>& stream) const;

    // The size field for a text of `textLength` characters and a type: the
    // characters of the written message without its three semicolons.
    static int ComputeSize(size_t textLength, int type);

    // The standard decimal conversion of a field: leading white space, an
    // optional sign, digits; 0 when there are none (clamped to the int range).
    static int FieldToInt(const char* field);

    struct _sMember {
        CBKString m_CName;
        const Serialization::CBKSerializationSchema::_sObjInfo* m_pEntry = nullptr;
    };
    const _sMember& GetMember(int index) const { return m_aMembers[index]; }

    CBKString m_CMsg;
    int m_iSize = 0;
    int m_iType = 2;
    std::uint8_t m_byType = 2;

private:
    void RegisterMembers();
    template <class Source>
    void ReadFields(Source& source);

    // "m_iSize", "m_byType", "m_CMsg", with their member-map entries.
    _sMember m_aMembers[3];
};

}  // namespace Brakko::Data
