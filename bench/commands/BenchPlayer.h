// What the command benchmarks share: a modifier shaped like a small effect
// (one input, one output, a dozen float parameters), a player object with
// it registered, and a script writer that knows which "Complex %d" name each
// new entity gets, so a generated script wires and animates what it made.
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "Data/BKObject.h"
#include "app/Fendrel.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "io/BKStream.h"
#include "tests/app/commands/CommandSession.h"
#include "tools/fendrel-send/Script.h"

namespace CommandsBench {

struct SFrameData {
    float m_fValue = 0.0f;
};

}  // namespace CommandsBench

BK_DECLARE_CLASS_NAME(CommandsBench::SFrameData);

namespace CommandsBench {

using namespace Brakko::DemoSys;
using Brakko::Data::CBKString;

constexpr const char* kNodeType = "Bench\\Effect";

inline const std::array<const char*, 12> kParamNames = {"Gain",  "Offset", "Speed",  "Scale",   "Red",    "Green",
                                                        "Blue",  "Alpha",  "Radius", "Falloff", "Phase", "Mix"};

class CEffect : public CBKModifier<CEffect>, public CBKAnimatable {
public:
    explicit CEffect(IEntityFactory* factory) : CBKModifier(factory)
    {
        AddInputSlot<SFrameData>();
        m_COutput.Add(&m_COut);
        for (size_t i = 0; i < kParamNames.size(); ++i)
            AddParam(&m_aValues[i], kParamNames[i]);
    }
    CBKString* GetTypeName() override
    {
        static CBKString name(kNodeType);
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }
    void Process(const int*) override {}

    SFrameData m_CData;
    CBKModifierData<SFrameData> m_COut{&m_CData};
    std::array<Brakko::Data::CBKFloat, kParamNames.size()> m_aValues;
};

class CBenchPlugin : public CBKPluginFactory {
public:
    CBenchPlugin() { AddModifierFactory(new CBKEntitityFactory<CEffect>()); }
};

// The player object as the start-up leaves it before the script runs: the
// global complex and the built-in entities, plus the benchmark's plugin.
class CBenchPlayer {
public:
    CBenchPlayer() { CommandsTest::PrepareApplication(m_CApp, m_CPlugin, "bench"); }

    // Runs a compiled script the way -i FILE does: the real listener, the
    // command map and the handlers, no reply stream.
    void RunScript(const std::string& bytes)
    {
        Brakko::IO::CBKIMStream<char> input(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
        m_CApp.m_pInput = &input;
        m_CApp.RunListener();
        m_CApp.m_pInput = nullptr;
    }

    CFendrel& App() { return m_CApp; }

private:
    // Declared first: entities made by its factory go back to it.
    CBenchPlugin m_CPlugin;

public:
    CFendrel m_CApp;
};

// Writes a script command by command and tracks the complex names the
// player will hand out: a new entity gets the smallest free "Complex %d",
// a merge gives the absorbed complex's number back.
class CScriptWriter {
public:
    // Returns the complex name the new entity lands in.
    std::string Create(const char* command, const std::string& entity, const std::string& type)
    {
        int number = 0;
        while (m_aUsed.count(number) != 0)
            ++number;
        m_aUsed.insert(number);
        Add(command, {entity, type});
        return "Complex " + std::to_string(number);
    }

    // conmods: output 0 of A into input 0 of B; B's complex is absorbed.
    void Connect(const std::string& complexA, const std::string& a, const std::string& complexB,
                 const std::string& b)
    {
        Add("conmods", {"0", complexB, b, "0", complexA, a});
        Release(complexB);
    }

    void Attach(const std::string& entityComplex, const std::string& param, const std::string& entity,
                const std::string& controllerComplex, const std::string& controller)
    {
        Add("attachcontroller", {entityComplex, param, entity, controllerComplex, controller});
        Release(controllerComplex);
    }

    void Add(const char* name, std::vector<std::string> arguments)
    {
        fendrel::send::SCommand command;
        command.m_CName = name;
        command.m_aArguments = std::move(arguments);
        m_CBytes += fendrel::send::EncodeCommand(command);
        ++m_iCommands;
    }

    // Messages written since the last call start a new section; the count of
    // commands in it is returned.
    int TakeSection(std::string& bytes)
    {
        bytes = std::move(m_CBytes);
        m_CBytes.clear();
        const int count = m_iCommands;
        m_iCommands = 0;
        return count;
    }

private:
    void Release(const std::string& complex)
    {
        m_aUsed.erase(std::stoi(complex.substr(complex.find(' ') + 1)));
    }

    std::set<int> m_aUsed;
    std::string m_CBytes;
    int m_iCommands = 0;
};

// One effect chain as an editor builds it: three effects, each set up as
// it is created, wired in a row; a controller on the middle one's gain with
// its keyframes; a few more tweaks after selecting it again.
// Per chain: 3 createmodifier, 11 setparam, 2 conmods, 1 createcontroller,
// 1 attachcontroller, 16 ackf, 1 selectentity.
inline void WriteChain(CScriptWriter& script, int chain)
{
    const std::string id = std::to_string(chain);
    const std::string names[3] = {"Source" + id, "Blur" + id, "Output" + id};
    std::string complexes[3];
    for (int i = 0; i < 3; ++i) {
        complexes[i] = script.Create("createmodifier", names[i], kNodeType);
        for (int p = 0; p < 3; ++p)
            script.Add("setparam", {std::to_string(0.25 * (p + i + chain % 7)), kParamNames[(i * 3 + p) % 12]});
    }
    script.Connect(complexes[0], names[0], complexes[1], names[1]);
    script.Connect(complexes[0], names[1], complexes[2], names[2]);
    const std::string controller = "Pulse" + id;
    const std::string controllerComplex = script.Create("createcontroller", controller, "Lin Interpol");
    script.Attach(complexes[0], "Gain", names[1], controllerComplex, controller);
    for (int k = 0; k < 16; ++k)
        script.Add("ackf", {std::to_string((k * 37 + chain) % 100 / 10.0), std::to_string(k * 250),
                            complexes[0], controller});
    script.Add("selectentity", {complexes[0], names[2]});
    script.Add("setparam", {"0.75", "Mix"});
    script.Add("setparam", {"1.5", "Radius"});
}

}  // namespace CommandsBench
