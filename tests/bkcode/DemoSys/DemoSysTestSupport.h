// Entities, factories and log capture shared by the demo graph tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKDemoHost.h"
#include "bkcode/DemoSys/BKPluginFactory.h"
#include "bkcode/DemoSys/BKEntityFactory.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/common/BKLog.h"
#include "io/BKStream.h"

namespace DemoSysTest {

using namespace Brakko::DemoSys;
using Brakko::Common::CBKLog;
using Brakko::Data::CBKFloat;
using Brakko::Data::CBKInt;
using Brakko::Data::CBKString;

// Slot payloads.
struct Mesh {
    int id = 0;
};
struct Texture {};

// Names of the entities processed, in call order.
inline std::vector<std::string>& Processed()
{
    static std::vector<std::string> names;
    return names;
}

// Test modifier with a Mesh input in slot 0, a Texture input in slot 1, one output slot that
// exposes m_mesh, and two parameters; each Process call records its name and the time it got.
class TestModifier : public CBKModifier<TestModifier>, public CBKAnimatable {
public:
    // Slots are added in a fixed order and tests reach them by index, so reordering these calls
    // changes which payload type slot 0 or 1 accepts.
    explicit TestModifier(IEntityFactory* factory = nullptr) : CBKModifier(factory)
    {
        AddInputSlot<Mesh>();
        AddInputSlot<Texture>();
        m_COutput.Add(&m_COut);
        AddParam(&m_CValue, "Value");
        AddParam(&m_CFactor, "Factor");
    }
    CBKString* GetTypeName() override
    {
        // The literal holds a single backslash; lookups in the tests spell it "Test\\Modifier" and
        // match it without regard to letter case.
        static CBKString name("Test\\Modifier");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }
    void Process(const int* time) override
    {
        Processed().push_back(m_CName.c_str());
        // Keeps the time so a test can see which evaluation time reached this entity.
        m_iLastTime = *time;
    }
    void ClearInputSlot(size_t slot) override
    {
        // Counts every clear, including the one SetInputSlot makes when it replaces a connection,
        // then delegates so the slot is really emptied.
        ++m_iClears;
        CBKModifier::ClearInputSlot(slot);
    }

    Mesh m_mesh;
    // m_mesh is declared before m_COut, so its address is already valid when m_COut is built with
    // it.
    CBKModifierData<Mesh> m_COut{&m_mesh};
    CBKFloat m_CValue;
    CBKInt m_CFactor;
    int m_iLastTime = -1;
    int m_iClears = 0;
};

// Writes slope * time into the attached parameter; keeps float keyframes.
class TestController : public CBKController<TestController>, public CBKAnimatable, public CBKKeyFrameable {
public:
    explicit TestController(IEntityFactory* factory = nullptr) : CBKController(factory)
    {
        // This list drives BKSelectNumericWriter in OnAttach: only float and int parameters get a
        // writer, any other type leaves m_fnWrite null.
        m_aSupportedTypes.Add(Brakko::Data::CBKType<CBKFloat>::Instance());
        m_aSupportedTypes.Add(Brakko::Data::CBKType<CBKInt>::Instance());
        m_CSlope = 1.0f;
        AddParam(&m_CSlope, "Slope");
        // Parses keyframe text into a new CBKFloat; the unique_ptr frees it if FromString throws
        // before ownership passes to KeyFrame.
        SetKeyFrameMaker([](int time, const char* text) {
            std::unique_ptr<CBKFloat> value(new CBKFloat());
            value->FromString(text);
            return KeyFrame(time, value.release());
        });
    }
    CBKString* GetTypeName() override
    {
        static CBKString name("Test Controller");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }
    void Process(const int* time) override
    {
        Processed().push_back(m_CName.c_str());
        // With no writer (unsupported type or nothing attached) only the name is recorded.
        // Example: slope 2 at time 10 writes 2 * 10 = 20.
        if (m_fnWrite) m_fnWrite(m_pParam, m_CSlope.Get() * static_cast<float>(*time));
    }

    CBKFloat m_CSlope;

protected:
    void OnAttach(Brakko::Data::IObject*) override
    {
        // The writer is chosen again on every attachment, so it always matches the current
        // parameter's type.
        m_fnWrite = BKSelectNumericWriter(m_pParam, m_aSupportedTypes);
    }

private:
    BKValueWriter m_fnWrite = nullptr;
};

// A controller class without keyframes and without parameters.
class PlainController : public CBKController<PlainController> {
public:
    using CBKController::CBKController;
    // Null means no animatable, so this type has no parameters and no keyframes.
    IAnimatable* GetAnimatable() override { return nullptr; }
    void Process(const int*) override { Processed().push_back(m_CName.c_str()); }
};

// Appends everything written to a string.
class CaptureStream : public Brakko::IO::CBKOStream<char> {
public:
    explicit CaptureStream(std::string* sink) : m_pSink(sink) { m_bOpen = true; }
    int Write(const char* buffer, int length) override
    {
        // A zero or negative length appends nothing but is still reported back as written.
        if (length > 0) m_pSink->append(buffer, static_cast<size_t>(length));
        return length;
    }
    void Close() override {}

private:
    std::string* m_pSink;
};

// Points one log at text() for the life of the object (framing lines excluded).
class LogCapture {
public:
    explicit LogCapture(CBKLog::ELog which) : m_eLog(which)
    {
        CBKLog& log = CBKLog::Instance();
        // Closes any stream already open for this log so that the next Get builds one through the
        // new factory.
        log.Close(which);
        std::string* sink = &m_sText;
        // The lambda keeps a pointer into this object, so the factory must not outlive it; the
        // destructor resets it.
        log.SetFactory(which, [sink] { return CBKLog::StreamPtr(new CaptureStream(sink)); });
        // Forces the stream into existence now; the clear below drops whatever was written when it
        // opened, so text() holds only later messages.
        log.Get(which);
        m_sText.clear();
    }
    ~LogCapture()
    {
        // Closing first removes the CaptureStream, which points at m_sText, before this object and
        // its string go away.
        CBKLog::Instance().Close(m_eLog);
        CBKLog::Instance().SetFactory(m_eLog, nullptr);
    }
    const std::string& text() const { return m_sText; }
    void clear() { m_sText.clear(); }

private:
    CBKLog::ELog m_eLog;
    std::string m_sText;
};

// Records the replies sent to the editing tool.
class ReplyRecorder : public IBKReplyChannel {
public:
    struct Reply {
        int type;
        std::string text;
    };
    // A null text is stored as an empty string, since std::string cannot be built from a null
    // pointer.
    void Send(int type, const char* text) override { replies.push_back({type, text ? text : ""}); }
    std::vector<Reply> replies;
};

// A plugin factory with the test entity types.
class TestPluginFactory : public CBKPluginFactory {
public:
    TestPluginFactory()
    {
        // Registration order sets positions: modifier 0 is TestModifier; controller 0 is
        // TestController and controller 1 is PlainController.
        AddModifierFactory(new CBKEntitityFactory<TestModifier>());
        AddControllerFactory(new CBKEntitityFactory<TestController>());
        AddControllerFactory(new CBKEntitityFactory<PlainController>());
    }
};

}  // namespace DemoSysTest
