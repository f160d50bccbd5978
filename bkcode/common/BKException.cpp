/*
 * Implements the exception family, whose message text lives in one reference-counted
 * CSharedMessage block shared by every copy of an exception. SetMessage and Assign change that
 * text in place, so all copies see the change. When the last copy releases the block, its
 * destructor passes the text to WriteToErrorLog, which falls back to standard error when the log
 * is shut down, is already being written on this thread, or throws.
 */
#include "bkcode/common/BKException.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "bkcode/common/BKFormat.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKString.h"
#include "platform/os/SystemError.h"

namespace Brakko::Data::Exceptions {

namespace {

// Set while a message is on its way to the error log: opening the log can
// itself fail with an exception whose message must not loop back.
thread_local bool t_bWritingToLog = false;

void WriteToStandardError(const CBKString& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

void WriteToErrorLog(const CBKString& text)
{
    using Brakko::Common::CBKLog;
    // Empty text is skipped, so an exception with no message leaves no trace.
    if (text.IsEmpty())
        return;
    if (t_bWritingToLog || CBKLog::IsShutDown()) {
        WriteToStandardError(text);
        return;
    }
    // Set before CBKLog::Instance(), so an exception thrown while the log is opened goes to
    // standard error when destroyed instead of recursing.
    t_bWritingToLog = true;
    try {
        CBKLog::OutputStream& log = CBKLog::Instance().ErrorLog();
        log.Write(text.c_str(), static_cast<int>(text.GetLength()));
        log.Write("\r\n", 2);
    } catch (...) {
        WriteToStandardError(text);
    }
    t_bWritingToLog = false;
}

}  // namespace

// The message block all copies of one exception share; the last copy to die
// takes it to the error log.
class CBKException::CSharedMessage {
public:
    explicit CSharedMessage(const char* text) : m_CText(text) {}
    // The text is logged once, however many copies were made.
    ~CSharedMessage() { WriteToErrorLog(m_CText); }

    CBKString m_CText;
};

CBKException::CBKException() : m_szTypeName(kGenericTypeName)
{
    char text[Brakko::Common::BK_FORMAT_BUFFER_SIZE];
    Brakko::Common::BKFormat(text, sizeof(text), "An exception of type '%s' has been thrown!", m_szTypeName);
    m_pMessage = std::make_shared<CSharedMessage>(text);
}

// A null message becomes empty text.
CBKException::CBKException(const char* message)
    : m_pMessage(std::make_shared<CSharedMessage>(message != nullptr ? message : "")),
      m_szTypeName(kGenericTypeName)
{
}

CBKException::CBKException(const CBKString& message) : CBKException(message.c_str())
{
}

CBKException::CBKException(const CBKString& message, const char* typeName)
    : CBKException(message.c_str(), typeName)
{
}

// The type name is kept as a pointer, so it must outlive the exception, as string literals do.
CBKException::CBKException(const char* message, const char* typeName)
    : m_pMessage(std::make_shared<CSharedMessage>(message != nullptr ? message : "")),
      m_szTypeName(typeName != nullptr ? typeName : kGenericTypeName)
{
}

CBKException::~CBKException() = default;

void CBKException::Assign(const CBKException& other)
{
    // Sharing one block leaves nothing to copy; otherwise only the text moves and this exception
    // keeps its own block.
    if (m_pMessage != other.m_pMessage)
        m_pMessage->m_CText = other.m_pMessage->m_CText;
}

const char* CBKException::GetMessage() const
{
    return m_pMessage->m_CText.c_str();
}

void CBKException::SetMessage(const char* message)
{
    m_pMessage->m_CText = message != nullptr ? message : "";
}

CBKFileNotFoundException::CBKFileNotFoundException(const CBKString& message, const CBKString& fileName)
    : CBKException("", kTypeName), m_pFileName(std::make_unique<CBKString>(fileName))
{
    char text[Brakko::Common::BK_FORMAT_BUFFER_SIZE];
    // Both strings go through %o as IObject pointers; e.g. "open failed" and "a.txt" give "open
    // failed Filename: 'a.txt'".
    Brakko::Common::BKFormat(text, sizeof(text), "%o Filename: '%o'", static_cast<const IObject*>(&message),
                             static_cast<const IObject*>(m_pFileName.get()));
    SetMessage(text);
}

CBKFileNotFoundException::CBKFileNotFoundException(const CBKFileNotFoundException& other)
    : CBKException(other), m_pFileName(std::make_unique<CBKString>(*other.m_pFileName))
{
}

CBKFileNotFoundException& CBKFileNotFoundException::operator=(const CBKFileNotFoundException& other)
{
    if (this != &other) {
        // The base assignment shares the other's message block, while the file name is copied into
        // the string this object already owns.
        CBKException::operator=(other);
        *m_pFileName = *other.m_pFileName;
    }
    return *this;
}

// Defined here because unique_ptr needs CBKString complete to delete it, and the header only
// forward-declares it.
CBKFileNotFoundException::~CBKFileNotFoundException() = default;

CBKStructuredException::CBKStructuredException(std::uintptr_t address, std::uint32_t code, const void* record,
                                               const void* context)
    : CBKException(""), m_uAddress(address), m_uCode(code), m_pRecord(record), m_pContext(context)
{
    // The address is printed in full: on 64-bit systems it does not fit the
    // formatter's 32-bit %x.
    char address_text[2 * sizeof(std::uintptr_t) + 1];
    // The buffer holds two hex digits per byte plus the NUL.
    std::snprintf(address_text, sizeof(address_text), "%" PRIxPTR, address);
    char text[Brakko::Common::BK_FORMAT_BUFFER_SIZE];
    // E.g. code 0xC0000005 at address 0x1000 gives "... at address 0x1000: 'access violation'
    // (0xc0000005)".
    Brakko::Common::BKFormat(text, sizeof(text), "A Win32 structured exception has occurred at address 0x%s: '%s' (0x%x)",
                             address_text, GetCodeName(code), code);
    SetMessage(text);
}

const char* CBKStructuredException::GetCodeName(std::uint32_t code)
{
    switch (code) {
    case 0x80000002u: return "datatype misalignment";
    case 0x80000003u: return "breakpoint";
    case 0x80000004u: return "single step";
    case 0xC0000005u: return "access violation";
    case 0xC0000006u: return "in page error";
    case 0xC000001Du: return "illegal instruction";
    case 0xC0000025u: return "noncontinuable exception";
    case 0xC0000026u: return "invalid disposition";
    case 0xC000008Cu: return "array bounds exceeded";
    case 0xC000008Du: return "flt denormal operand";
    case 0xC000008Eu: return "flt divide by zero";
    case 0xC000008Fu: return "flt inexact result";
    case 0xC0000090u: return "invalid operation";
    case 0xC0000091u: return "flt overflow";
    case 0xC0000092u: return "flt stack check";
    case 0xC0000093u: return "flt underflow";
    case 0xC0000094u: return "integer divide by zero";
    case 0xC0000095u: return "int overflow";
    case 0xC0000096u: return "privileged instruction";
    case 0xC00000FDu: return "stack overflow";
    default: return "<unkown>";
    }
}

}  // namespace Brakko::Data::Exceptions

namespace Brakko::Data {

const char* CBKBad_Any_Cast::what() const
{
    // This text is separate from the logged message, which stays the generic default from
    // CBKException().
    return "Brakko::Data::CBKBad_Any_Cast: failed conversion using Brakko::Data::any_cast";
}

}  // namespace Brakko::Data

const char* BKGetLastErrorString()
{
    static char s_szBuffer[1024];
    static const char kFallback[] = "FATAL: BKGetLastErrorString() itself failed!";
    // sizeof counts the fallback's NUL, so memcpy also terminates it; the static buffer is
    // overwritten by each call.
    if (!platform::os::SystemErrorText(platform::os::LastSystemError(), s_szBuffer, sizeof(s_szBuffer)))
        std::memcpy(s_szBuffer, kFallback, sizeof(kFallback));
    return s_szBuffer;
}
