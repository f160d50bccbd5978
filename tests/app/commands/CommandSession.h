// A player without engine or window whose commands run through the real
// listener: messages in, replies out, as on the editing connection.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Data/BKObject.h"
#include "app/BKMessage.h"
#include "app/Fendrel.h"
#include "app/GlobalModifier.h"
#include "app/Listener.h"
#include "app/commands/CommandTable.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "io/BKStream.h"

namespace CommandsTest {

struct NodeData {
    float value = 0.0f;
};

}  // namespace CommandsTest

BK_DECLARE_CLASS_NAME(CommandsTest::NodeData);

namespace CommandsTest {

using namespace Brakko::DemoSys;
using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;

// A modifier with one input, one output and a float parameter "Gain"; its
// output is the input plus the gain.
class CNode : public CBKModifier<CNode>, public CBKAnimatable {
public:
    explicit CNode(IEntityFactory* factory) : CBKModifier(factory)
    {
        AddInputSlot<NodeData>();
        m_COutput.Add(&m_COut);
        AddParam(&m_CGain, "Gain");
    }
    CBKString* GetTypeName() override
    {
        static CBKString name("Test\\Node");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }
    void Process(const int*) override
    {
        float input = 0.0f;
        if (IModifierData* data = GetInputSlot(0); data && data->HasObject())
            input = static_cast<NodeData*>(data->Get())->value;
        m_data.value = input + m_CGain.Get();
    }

    NodeData m_data;
    CBKModifierData<NodeData> m_COut{&m_data};
    Brakko::Data::CBKFloat m_CGain;
};

class CTestPlugin : public CBKPluginFactory {
public:
    CTestPlugin() { AddModifierFactory(new CBKEntitityFactory<CNode>()); }
};

class CStringInput : public Brakko::IO::CBKIStream<char> {
public:
    explicit CStringInput(std::string bytes) : m_CBytes(std::move(bytes)) { m_bOpen = true; }
    void Open(const CBKString&) override {}
    void Close() override { m_bOpen = false; }
    int Read(char* buffer, int length) override
    {
        const int count = std::min(length, static_cast<int>(m_CBytes.size() - m_iPosition));
        if (count <= 0) {
            m_bEOF = true;
            return 0;
        }
        m_CBytes.copy(buffer, static_cast<size_t>(count), m_iPosition);
        m_iPosition += static_cast<size_t>(count);
        return count;
    }

private:
    std::string m_CBytes;
    size_t m_iPosition = 0;
};

class CStringOutput : public Brakko::IO::CBKOStream<char> {
public:
    CStringOutput() { m_bOpen = true; }
    void Close() override { m_bOpen = false; }
    int Write(const char* buffer, int length) override
    {
        m_CText.append(buffer, static_cast<size_t>(length));
        return length;
    }
    std::string m_CText;
};

struct SReply {
    int type = 0;
    std::string text;
};

// Replies in their written form; the size field gives the text's length,
// so texts holding semicolons come out whole.
inline std::vector<SReply> ParseReplies(const std::string& bytes)
{
    std::vector<SReply> replies;
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t s = bytes.find(';', i);
        const size_t t = bytes.find(';', s + 1);
        const std::string sizeField = bytes.substr(i, s - i);
        const std::string typeField = bytes.substr(s + 1, t - s - 1);
        const size_t length = static_cast<size_t>(std::atoi(sizeField.c_str())) - sizeField.size() - typeField.size();
        replies.push_back({std::atoi(typeField.c_str()), bytes.substr(t + 1, length)});
        i = t + 1 + length + 1;
    }
    return replies;
}

// Leaves the application as its start-up does before the script runs (the
// global complex with its modifier, the built-in entities), with `plugin`
// as one more loaded plugin and an empty plugin directory.
inline void PrepareApplication(CFendrel& app, CBKPluginFactory& plugin, const char* pluginName)
{
    Brakko::App::BKRegisterBuiltInEntities();
    CBKDemoHost::_sPluginInfo entry;
    entry.m_pFactory = &plugin;
    entry.m_CName = pluginName;
    app.GetPlugins().Add(entry);
    const std::filesystem::path none = std::filesystem::temp_directory_path() / "fendrel-commands-no-plugins";
    std::filesystem::create_directories(none);
    app.SetPluginDirectory(CBKString(none.string().c_str()));
    app.LoadPlugins();
    CBKComplex* global = app.NewComplex();
    global->SetName(CBKString(kGlobalComplexName));
    IEntity* modifier = CreateGlobalModifier(app);
    modifier->SetName(CBKString("$global"));
    global->AddVertex(modifier);
}

class CommandSession : public Brakko::App::IBKListenerHost {
public:
    explicit CommandSession(bool connected = true)
    {
        Brakko::App::BKRegisterCommands(m_CCommands);
        PrepareApplication(app, m_CPlugin, "test");
        if (connected)
            app.m_pReply = &m_COutput;
    }
    ~CommandSession() override { app.m_pReply = nullptr; }

    // One command: the arguments in push order, the command's name last.
    // Returns its replies (the "OK" of each push left out).
    std::vector<SReply> Send(const std::vector<std::string>& argumentsThenName)
    {
        std::string script;
        for (size_t i = 0; i < argumentsThenName.size(); ++i) {
            CStringOutput one;
            CBKMessage(CBKString(argumentsThenName[i].c_str()), i + 1 < argumentsThenName.size() ? 3 : 1).Write(one);
            script += one.m_CText;
        }
        const size_t before = m_COutput.m_CText.size();
        RunStream(script);
        std::vector<SReply> replies;
        for (SReply& reply : ParseReplies(m_COutput.m_CText.substr(before)))
            if (reply.type != 3)
                replies.push_back(std::move(reply));
        return replies;
    }

    // Runs a message stream through the listener, as a script or a
    // connection delivers it.
    void RunStream(const std::string& script)
    {
        CStringInput input(script);
        Brakko::App::SListenerState state;
        state.m_pInput = &input;
        state.m_pReply = app.m_pReply;
        state.m_pArguments = &app.m_CArguments;
        state.m_pRunning = &app.m_bRunning;
        state.m_pSendReply = &app.m_bSendReply;
        state.m_pEditing = &app.m_bEditing;
        state.m_pLoading = &app.m_bLoading;
        state.m_pCommandLock = &app.GetCommandLock();
        Brakko::App::CBKListener(*this, state).Run();
    }

    // Every reply written so far.
    std::vector<SReply> AllReplies() const { return ParseReplies(m_COutput.m_CText); }
    void Connect(bool connected) { app.m_pReply = connected ? &m_COutput : nullptr; }

    // The replies as one text: "text" for type 1, "[type]text" for others,
    // separated by "|".
    std::string Say(const std::vector<std::string>& argumentsThenName)
    {
        std::string joined;
        for (const SReply& reply : Send(argumentsThenName)) {
            if (!joined.empty())
                joined += "|";
            if (reply.type != 1)
                joined += "[" + std::to_string(reply.type) + "]";
            joined += reply.text;
        }
        return joined;
    }

    bool CallCommand(CBKMessage& message) override
    {
        const int* number = m_CCommands.Find(message.GetMsg());
        if (number == nullptr)
            return false;
        Brakko::App::BKCommandHandler(*number)(app, message);
        return true;
    }
    void ShowInformation(const CBKString&, const CBKString& text) override { m_aBoxes.push_back(text.c_str()); }
    void ShowCrash(const CBKString&, const CBKString& text, const CBKString&) override
    {
        m_aBoxes.push_back(text.c_str());
    }

private:
    // Before the application: its entities go back to this plugin's factory.
    CTestPlugin m_CPlugin;
    CStringOutput m_COutput;
    Brakko::Data::CBKMap<CBKString, int> m_CCommands;

public:
    CFendrel app;
    std::vector<std::string> m_aBoxes;
};

}  // namespace CommandsTest
