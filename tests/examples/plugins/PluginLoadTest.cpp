// Loading plugin libraries from a directory: order of the type lists, a
// library without the entry point, a type offered twice, wrong-kind
// creation, and plugin entities working inside complexes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bkcode/DemoSys/BKDemoHost.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/common/BKLog.h"
#include "io/BKStream.h"
#include "platform/os/SharedLibrary.h"

namespace {

namespace fs = std::filesystem;
using namespace Brakko::DemoSys;
using Brakko::Common::CBKLog;

// A modifier registered on the host's own factory. It lists first, under "<internal>", and reports
// NONANIMATABLE because it has no animatable.
class HostModifier : public CBKModifier<HostModifier> {
public:
    using CBKModifier::CBKModifier;
    CBKString* GetTypeName() override
    {
        static CBKString name("Host\\Modifier");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return nullptr; }
    void Process(const int*) override {}
};

// Collects error-log output into a string, like the scene tests' LogCapture sink.
class CaptureStream : public Brakko::IO::CBKOStream<char> {
public:
    explicit CaptureStream(std::string* sink) : m_pSink(sink) { m_bOpen = true; }
    int Write(const char* buffer, int length) override
    {
        if (length > 0) m_pSink->append(buffer, static_cast<size_t>(length));
        return length;
    }
    void Close() override {}

private:
    std::string* m_pSink;
};

class Replies : public IBKReplyChannel {
public:
    // Keeps every message in the order sent, so the tests can check the first, the last and those
    // in between.
    void Send(int type, const char* text) override { sent.push_back({type, text}); }
    std::vector<std::pair<int, std::string>> sent;
};

class PluginDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Built plugins must load into this executable before anything else is tried.
        for (const char* path : {FENDREL_EXAMPLE_PLUGIN, FENDREL_DUPLICATE_PLUGIN}) {
            fendrel::os::SharedLibrary library;
            ASSERT_TRUE(library.Open(path)) << library.LastError();
        }
        // The random seed and the test name keep this directory apart from other runs. Anything
        // left over from an earlier run is removed first.
        dir = fs::temp_directory_path() /
              ("fendrel-plugins-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        // A directory with a plugin name, a file that is not a library, and a .txt file check what
        // LoadPlugins skips. Only c_noexport ends up reported.
        fs::create_directories(dir / "e_directory.so");
        // Listed in name order: the example first, so it takes precedence.
        fs::copy_file(FENDREL_EXAMPLE_PLUGIN, dir / "a_example.so");
        fs::copy_file(FENDREL_DUPLICATE_PLUGIN, dir / "b_duplicate.so");
        fs::copy_file(FENDREL_NOEXPORT_PLUGIN, dir / "c_noexport.so");
        std::ofstream(dir / "d_garbage.so") << "not a library";
        std::ofstream(dir / "f_ignored.txt") << "not a plugin name";

        // builtIn is declared before host, which keeps a pointer to it. It is therefore
        // constructed first and destroyed after host.
        builtIn.AddModifierFactory(new CBKEntitityFactory<HostModifier>());
        host.SetPluginDirectory(dir.string().c_str());

        CBKLog& log = CBKLog::Instance();
        // Closing the log makes ErrorLog open a new stream through the capturing factory. The
        // clear drops anything written while it opened.
        log.CloseErrorLog();
        std::string* sink = &errors;
        log.SetFactory(CBKLog::eError, [sink] { return CBKLog::StreamPtr(new CaptureStream(sink)); });
        log.ErrorLog();
        errors.clear();
    }
    void TearDown() override
    {
        CBKLog::Instance().CloseErrorLog();
        CBKLog::Instance().SetFactory(CBKLog::eError, nullptr);
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(dir, ignored);
    }

    static std::vector<std::string> Names(const CBKDemoHost::_sPluginInfo& entry)
    {
        std::vector<std::string> names;
        for (const CBKString& name : entry.m_aTypeNames) names.push_back(name.c_str());
        return names;
    }

    fs::path dir;
    std::string errors;
    CBKPluginFactory builtIn;
    CBKDemoHost host{&builtIn};
};

TEST_F(PluginDirectory, LoadsAfterTheBuiltInsAndReportsLibrariesWithoutTheEntryPoint)
{
    host.LoadPlugins();
    auto& plugins = host.GetPlugins();
    // Three entries are expected: the internal one, then a_example and b_duplicate in name order.
    // c_noexport, the garbage file and the directory are absent.
    ASSERT_EQ(plugins.GetSize(), 3u);
    EXPECT_STREQ(plugins[0].m_CName.c_str(), "<internal>");
    EXPECT_STREQ(plugins[1].m_CName.c_str(), "a_example.so");
    EXPECT_STREQ(plugins[2].m_CName.c_str(), "b_duplicate.so");
    EXPECT_EQ(Names(plugins[0]), std::vector<std::string>({"Host\\Modifier"}));
    EXPECT_EQ(Names(plugins[1]), std::vector<std::string>({"Example\\Wave", "Example\\Recorder", "Example\\Fill",
                                                           "Example\\Show Target", "Example Ramp"}));
    // The duplicate library offers Example\\Wave again, next to its own type.
    EXPECT_EQ(Names(plugins[2]), std::vector<std::string>({"Example\\Wave", "Duplicate\\Own"}));
    // The unloadable file is skipped silently; the one without the entry point is named.
    EXPECT_EQ(errors, "Error loading plugins from file '" + (dir / "c_noexport.so").string() + "'.\r\n");
}

TEST_F(PluginDirectory, FirstPluginWinsAndKindsAreChecked)
{
    host.LoadPlugins();
    // The lookup ignores case. The Wave created here is the example's, because it has Amplitude
    // and no Duplicate parameter, so the first library loaded wins.
    IEntity* wave = host.CreateEntity("EXAMPLE\\wave", "Wave", EEntityKind::eModifier);
    ASSERT_NE(wave, nullptr);
    CBKParamBlock* params = wave->GetAnimatable()->GetParamBlock();
    EXPECT_NE(params->GetByName("Amplitude", false), nullptr);
    EXPECT_EQ(params->GetByName("Duplicate", false), nullptr);
    IEntity* own = host.CreateEntity("Duplicate\\Own", "Own", EEntityKind::eModifier);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->HasAnimatable());

    errors.clear();
    // Wave is a modifier, so asking for a controller returns nullptr and logs the typename.
    EXPECT_EQ(host.CreateEntity("Example\\Wave", "NotAController", EEntityKind::eController), nullptr);
    EXPECT_EQ(errors,
              "Error creating entity! The created entity is no controller! (Typename 'Example\\Wave').\r\n");
}

TEST_F(PluginDirectory, PluginEntitiesConnectAnimateAndKeepKeyFrames)
{
    host.LoadPlugins();
    IEntity* source = host.CreateEntity("Example\\Wave", "Source", EEntityKind::eModifier);
    IEntity* sink = host.CreateEntity("Example\\Wave", "Sink", EEntityKind::eModifier);
    IEntity* ramp = host.CreateEntity("Example Ramp", "Ramp", EEntityKind::eController);
    ASSERT_TRUE(source && sink && ramp);
    // Each created entity is expected to get its own complex, named Complex 0, 1 and 2 in creation
    // order.
    CBKComplex* complex = host.FindComplex("Complex 0");
    CBKComplex* sinkComplex = host.FindComplex("Complex 1");
    CBKComplex* rampComplex = host.FindComplex("Complex 2");
    // FindVertex is called through the CBKDAG base.
    auto vertex = [](IEntity* entity, CBKComplex* in) { return in->CBKDAG::FindVertex(entity); };
    // Connecting Source to Sink and attaching Ramp to Source's Amplitude brings the other two
    // entities into Complex 0, which then holds 3 vertices.
    ASSERT_TRUE(complex->ConnectModifiers(vertex(source, complex), 0, vertex(sink, sinkComplex), 0));
    CBKParam* amplitude = source->GetAnimatable()->GetParamByName("Amplitude");
    ASSERT_TRUE(complex->AttachController(vertex(ramp, rampComplex), vertex(source, complex), amplitude));
    EXPECT_EQ(complex->GetVertexCount(), 3u);
    EXPECT_EQ(complex->SanityCheck(), 0);

    CBKString error;
    // The lookup names are written in lower case, so complex and entity names are expected to
    // match without regard to case.
    CBKKeyFrameable* keys = host.FindKeyFrameable("complex 0", "ramp", error);
    ASSERT_NE(keys, nullptr) << error.c_str();
    keys->AddKeyFrame(0, "2");
    // A key at time 0 with the value "2" is listed as "0;2.;".
    EXPECT_STREQ(keys->GetKeyFramesText().c_str(), "0;2.;");

    // Ramp before Source before Sink: amplitude 2 + 1000/1000 = 3 at t = 1000.
    const int time = 1000;
    complex->Process(&time, nullptr, false);
    EXPECT_STREQ(amplitude->GetObj()->ToString(), "3.");
    auto* out = static_cast<IModifier*>(sink)->GetOutputSlot(0);
    auto* in = static_cast<IModifier*>(source)->GetOutputSlot(0);
    // Sink's input slot is the same object as Source's output slot, which the connection
    // established.
    EXPECT_EQ(static_cast<IModifier*>(sink)->GetInputSlot(0), in);
    EXPECT_NE(out->Get(), nullptr);
    EXPECT_STREQ(out->GetType()->GetName(), "class ExamplePlugin::WaveSample");
    // The host destroys these entities before it unloads their code.
}

TEST_F(PluginDirectory, DescriptionListsBuiltInsFirst)
{
    Replies replies;
    host.SetReplyChannel(&replies);
    host.LoadPlugins();
    std::vector<std::string> headlines;
    // Only headline messages carry ;ANIMATABLE or ;NONANIMATABLE, so they are collected in the
    // order sent.
    for (auto& [type, text] : replies.sent)
        if (text.find(";ANIMATABLE") != std::string::npos || text.find(";NONANIMATABLE") != std::string::npos)
            headlines.push_back(text);
    // Built-ins come first, then each library in load order. Example\\Wave appears twice even
    // though only the first is ever created.
    EXPECT_EQ(headlines,
              std::vector<std::string>({"Host\\Modifier;NONANIMATABLE", "Example\\Wave;ANIMATABLE",
                                        "Example\\Recorder;ANIMATABLE", "Example\\Fill;ANIMATABLE",
                                        "Example\\Show Target;ANIMATABLE", "Example Ramp;ANIMATABLE;KEYFRAMEABLE",
                                        "Example\\Wave;ANIMATABLE", "Duplicate\\Own;NONANIMATABLE"}));
    ASSERT_FALSE(replies.sent.empty());
    // The list is bracketed by (EnumStart), sent as type 4, and (EnumEnd), sent as type 5.
    EXPECT_EQ(replies.sent.front(), std::make_pair(4, std::string("(EnumStart)")));
    EXPECT_EQ(replies.sent.back(), std::make_pair(5, std::string("(EnumEnd)")));
    // The example's parameters come from inside its gizmo.
    bool described = false;
    for (auto& [type, text] : replies.sent)
        if (text.rfind("Shape;", 0) == 0 && text.find(";Amplitude;class Brakko::Data::CBKObject<float,float>;1.;") !=
                                                std::string::npos)
            described = true;
    EXPECT_TRUE(described);
}

}  // namespace
