// The exception family of the foundation library.
//
// Every exception carries a message text. Copies of one exception share that
// message, and when the last copy dies the message is written to the error
// log, so even an exception that was caught and ignored leaves a trace.
#pragma once

#include <cstdint>
#include <memory>

namespace Brakko::Data {
class CBKString;
}

namespace Brakko::Data::Exceptions {

class CBKException {
public:
    // Message "An exception of type 'Generic BK-Exception' has been thrown!".
    CBKException();
    explicit CBKException(const char* message);
    explicit CBKException(const CBKString& message);
    CBKException(const CBKString& message, const char* typeName);
    CBKException(const char* message, const char* typeName);

    CBKException(const CBKException& other) = default;
    CBKException& operator=(const CBKException& other) = default;
    virtual ~CBKException();

    // Copies the other exception's message text into this exception's message
    // (which all copies of this exception share).
    virtual void Assign(const CBKException& other);
    virtual const char* GetMessage() const;

    const char* GetTypeName() const { return m_szTypeName; }

    static constexpr const char* kGenericTypeName = "Generic BK-Exception";

protected:
    // For subclasses that build their message after construction.
    void SetMessage(const char* message);

private:
    class CSharedMessage;
    std::shared_ptr<CSharedMessage> m_pMessage;
    const char* m_szTypeName;
};

class CBKFileNotFoundException : public CBKException {
public:
    // Message "<message> Filename: '<fileName>'".
    CBKFileNotFoundException(const CBKString& message, const CBKString& fileName);
    CBKFileNotFoundException(const CBKFileNotFoundException& other);
    CBKFileNotFoundException& operator=(const CBKFileNotFoundException& other);
    ~CBKFileNotFoundException() override;

    const CBKString& GetFileName() const { return *m_pFileName; }

    static constexpr const char* kTypeName = "file not found exception";

private:
    std::unique_ptr<CBKString> m_pFileName;
};

// A hardware fault (or other system-level exception) turned into a C++
// exception by the translator installed in the faulting thread.
class CBKStructuredException : public CBKException {
public:
    // The record and context pointers are the platform's fault information
    // (on Linux: copies of the signal's siginfo_t and ucontext_t, kept per
    // thread); they stay valid until the next fault translated in the same
    // thread.
    CBKStructuredException(std::uintptr_t address, std::uint32_t code,
                           const void* record = nullptr, const void* context = nullptr);

    std::uintptr_t GetAddress() const { return m_uAddress; }
    std::uint32_t GetCode() const { return m_uCode; }
    const void* GetExceptionRecord() const { return m_pRecord; }
    const void* GetContextRecord() const { return m_pContext; }

    // The name of an exception code, "<unkown>" for codes without one.
    static const char* GetCodeName(std::uint32_t code);

private:
    std::uintptr_t m_uAddress;
    std::uint32_t m_uCode;
    const void* m_pRecord;
    const void* m_pContext;
};

}  // namespace Brakko::Data::Exceptions

namespace Brakko::Data {

// Thrown by the variant casts.
class CBKBad_Any_Cast : public Exceptions::CBKException {
public:
    CBKBad_Any_Cast() = default;
    virtual const char* what() const;
};

}  // namespace Brakko::Data

// The system's text for the calling thread's last error (errno), without a
// trailing line break, or "FATAL: BKGetLastErrorString() itself failed!" when
// the system has none. The text lives in one process-wide buffer that the
// next call reuses.
const char* BKGetLastErrorString();
