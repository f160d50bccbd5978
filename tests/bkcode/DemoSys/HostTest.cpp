// Creating entities by type name and describing plugins to the editing tool.
#include <random>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "GraphFixture.h"
#include "bkcode/common/BKException.h"

namespace DemoSysTest {
namespace {

// Makes one entity, then fails.
class FlakyFactory : public CBKEntitityFactory<TestModifier> {
public:
    // Post-increment tests the old count: the first call gets an entity, every later call returns
    // null.
    IEntity* CreateEntity() override { return m_iMade++ == 0 ? CBKEntitityFactory::CreateEntity() : nullptr; }
    int m_iMade = 0;
};

// Never creates anything; its slot in the type list can only get an empty name.
class NullFactory : public IEntityFactory {
public:
    IEntity* CreateEntity() override { return nullptr; }
    void DestroyEntity(IEntity* entity) override { delete entity; }
};

// Refuses by throwing, as the single-instance tune modifier does.
class ThrowingFactory : public IEntityFactory {
public:
    // Throws on every call, so its type name can never be learned.
    IEntity* CreateEntity() override { throw Brakko::Data::Exceptions::CBKException("One is enough!"); }
    void DestroyEntity(IEntity* entity) override { delete entity; }
};

TEST(Host, AFactoryThatThrowsDoesNotEndTheEnumeration)
{
    CBKPluginFactory plugins;
    plugins.AddModifierFactory(new ThrowingFactory());
    plugins.AddModifierFactory(new CBKEntitityFactory<TestModifier>());
    // Runs once without and once with a reply channel; the outcome must be the same either way.
    for (bool described : {false, true}) {
        CBKDemoHost host(&plugins);
        host.SetPluginDirectory("/nonexistent/fendrel-test-plugins");
        ReplyRecorder replies;
        if (described) host.SetReplyChannel(&replies);
        LogCapture errors(CBKLog::eError);
        EXPECT_NO_THROW(host.LoadPlugins());
        // This host has a single plugin entry, the factory handed to it.
        const auto& names = host.GetPlugins()[0].m_aTypeNames;
        ASSERT_EQ(names.GetSize(), 2u) << "described: " << described;
        // The throwing factory keeps an empty name at index 0, so later names stay aligned with
        // factory positions.
        EXPECT_STREQ(names[0].c_str(), "");
        EXPECT_STREQ(names[1].c_str(), "Test\\Modifier");
        EXPECT_NE(errors.text().find("One is enough!"), std::string::npos);
        EXPECT_NE(errors.text().find("could not create an entity!"), std::string::npos);
    }
}

TEST(Host, NothingIsCreatedBeforeThePluginsAreLoaded)
{
    TestPluginFactory plugins;
    CBKDemoHost host(&plugins);
    ReplyRecorder replies;
    host.SetReplyChannel(&replies);
    LogCapture errors(CBKLog::eError);
    // LoadPlugins was never called, so no factory is known and creation fails.
    EXPECT_EQ(host.CreateEntity("Test\\Modifier", "M", EEntityKind::eModifier), nullptr);
    // The log line ends in CR LF; the reply to the tool below has no line ending.
    EXPECT_EQ(errors.text(), "Error finding factory for modifier 'M'\r\n");
    ASSERT_EQ(replies.replies.size(), 1u);
    EXPECT_EQ(replies.replies[0].type, 1);
    EXPECT_EQ(replies.replies[0].text, "Error finding factory for modifier 'M'");
    EXPECT_TRUE(host.GetComplexes().IsEmpty());
}

TEST_F(GraphTest, CreationNamesComplexesAndRefusesTheWrongKind)
{
    ReplyRecorder replies;
    host.SetReplyChannel(&replies);
    LogCapture errors(CBKLog::eError);

    CBKComplex* complex = nullptr;
    // The type name is matched in any letter case; the out parameter receives the complex made for
    // the entity.
    IEntity* first = host.CreateEntity("test\\MODIFIER", "First", EEntityKind::eModifier, &complex);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName()->c_str(), "First");
    // A new entity becomes selected, together with its parameter block.
    EXPECT_EQ(host.GetSelectedEntity(), first);
    EXPECT_EQ(host.GetSelectedBlock(), first->GetAnimatable()->GetParamBlock());
    EXPECT_EQ(ComplexOf(first), complex);
    EXPECT_EQ(Order(*complex), "First");
    Make("Second");
    complex->SetName("Renamed");
    // First's complex was renamed, so "Complex 0" is free again and Third's complex takes it;
    // Second's took "Complex 1".
    Make("Third");  // number 0 is free again
    EXPECT_EQ(std::string(ComplexOf(host.GetSelectedEntity())->GetName().c_str()), "Complex 0");
    // One OK reply per creation, carrying the complex name.
    ASSERT_EQ(replies.replies.size(), 3u);
    EXPECT_EQ(replies.replies[0].type, 1);
    EXPECT_EQ(replies.replies[0].text, "OK;Complex 0");
    EXPECT_EQ(replies.replies[1].text, "OK;Complex 1");
    EXPECT_EQ(replies.replies[2].text, "OK;Complex 0");

    replies.replies.clear();
    // A modifier type asked for as a controller, a controller type as a modifier, and an unknown
    // type are each refused.
    EXPECT_EQ(host.CreateEntity("Test\\Modifier", "K", EEntityKind::eController), nullptr);
    EXPECT_EQ(host.CreateEntity("Test Controller", "M", EEntityKind::eModifier), nullptr);
    EXPECT_EQ(host.CreateEntity("No Such Type", "N", EEntityKind::eController), nullptr);
    ASSERT_EQ(replies.replies.size(), 3u);
    EXPECT_EQ(replies.replies[0].text,
              "Error creating entity! The created entity is no controller! (Typename 'Test\\Modifier').");
    EXPECT_EQ(replies.replies[1].text,
              "Error creating entity! The created entity is no modifier! (Typename 'Test Controller').");
    EXPECT_EQ(replies.replies[2].text, "Error finding factory for controller 'N'");
    // Still the three complexes from above.
    EXPECT_EQ(host.GetComplexes().GetSize(), 3u);  // no complex for a refused entity
    EXPECT_NE(errors.text().find("is no controller"), std::string::npos);
}

TEST(Host, FactoryFailuresAreReportedAndKeepTypePositions)
{
    CBKPluginFactory plugins;
    // Index 0 never creates, so its name stays empty and it is the one failure logged;
    // FlakyFactory's single entity is spent learning its name.
    plugins.AddModifierFactory(new NullFactory());
    plugins.AddModifierFactory(new FlakyFactory());
    plugins.AddControllerFactory(new CBKEntitityFactory<PlainController>());
    CBKDemoHost host(&plugins);
    host.SetPluginDirectory("/nonexistent/fendrel-test-plugins");
    LogCapture errors(CBKLog::eError);
    host.LoadPlugins();
    EXPECT_EQ(errors.text(), "Error: EntityFactory #0 could not create an entity!\r\n");
    const auto& names = host.GetPlugins()[0].m_aTypeNames;
    ASSERT_EQ(names.GetSize(), 3u);
    EXPECT_STREQ(names[0].c_str(), "");
    EXPECT_STREQ(names[1].c_str(), "Test\\Modifier");
    EXPECT_STREQ(names[2].c_str(), "class DemoSysTest::PlainController");

    errors.clear();
    // An empty type name does not find the empty placeholder left by NullFactory.
    EXPECT_EQ(host.CreateEntity("", "Nameless", EEntityKind::eModifier), nullptr);
    // The name is known, but FlakyFactory now returns null, so this failure has its own message.
    EXPECT_EQ(host.CreateEntity("Test\\Modifier", "M", EEntityKind::eModifier), nullptr);
    EXPECT_EQ(errors.text(),
              "Error finding factory for modifier 'Nameless'\r\n"
              "FAILED. Error creating modifier of type Test\\Modifier!\r\n");
    // PlainController has no GetTypeName of its own, so it is found by its default class-derived
    // name.
    IEntity* controller = host.CreateEntity("class DemoSysTest::PlainController", "P", EEntityKind::eController);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->IsController());
}

TEST(Host, DescribesEveryTypeToTheEditingTool)
{
    CBKPluginFactory plugins;
    plugins.AddModifierFactory(new CBKEntitityFactory<TestModifier>());
    // A controller class registered as a modifier: it is logged and not described, but it keeps
    // its place.
    plugins.AddModifierFactory(new CBKEntitityFactory<PlainController>());  // wrong kind
    plugins.AddControllerFactory(new CBKEntitityFactory<TestController>());
    plugins.AddControllerFactory(new CBKEntitityFactory<PlainController>());
    CBKDemoHost host(&plugins);
    host.SetPluginDirectory("/nonexistent/fendrel-test-plugins");
    ReplyRecorder replies;
    host.SetReplyChannel(&replies);
    LogCapture errors(CBKLog::eError);
    LogCapture info(CBKLog::eInfo);
    host.LoadPlugins();

    const std::string floatType = "class Brakko::Data::CBKObject<float,float>";
    const std::string intType = "class Brakko::Data::CBKObject<int,int>";
    const std::string mesh = "class DemoSysTest::Mesh", texture = "class DemoSysTest::Texture";
    // Type 4 carries content and type 5 ends an enumeration, with one outer start/end pair and one
    // per kind. Each type gives a line of flags, then its parameters as
    // name;type;default;FIXEDSET;[min,max];, then its slot types: each modifier input type is
    // listed twice, each controller supported type once. A non-animatable type gets an empty
    // parameter line.
    const std::vector<ReplyRecorder::Reply> expected = {
        {4, "(EnumStart)"},
        {4, "(EnumStart)"},
        {4, "Loading plugin from '<internal>'.\r\nFound 2 modifiers:"},
        {4, "Test\\Modifier;ANIMATABLE"},
        {4, "Value;" + floatType + ";0.;FIXEDSET;[-3.402823e+38,3.402823e+38];Factor;" + intType +
                ";0;FIXEDSET;[-2147483648,2147483647];"},
        {4, mesh + ";" + mesh + ";" + texture + ";" + texture + ";"},
        {5, "(EnumEnd)"},
        {4, "(EnumStart)"},
        {4, "Loading plugin from '<internal>'.\r\nFound 2 controllers:"},
        {4, "Test Controller;ANIMATABLE;KEYFRAMEABLE"},
        {4, "Slope;" + floatType + ";1.;FIXEDSET;[-3.402823e+38,3.402823e+38];"},
        {4, floatType + ";" + intType + ";"},
        {4, "class DemoSysTest::PlainController;NONANIMATABLE;NONKEYFRAMEABLE"},
        {4, ""},
        {5, "(EnumEnd)"},
        {5, "(EnumEnd)"},
    };
    ASSERT_EQ(replies.replies.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(replies.replies[i].type, expected[i].type) << i;
        EXPECT_EQ(replies.replies[i].text, expected[i].text) << i;
    }
    EXPECT_EQ(errors.text(), "Error: Entity of type 'class DemoSysTest::PlainController' is not a modifier!\r\n");
    EXPECT_EQ(info.text(), "Loading plugins from file '<internal>'\r\n");
    // The wrong-kind type keeps its position in the list.
    EXPECT_EQ(host.GetPlugins()[0].m_aTypeNames.GetSize(), 4u);

    // A plugin without controllers says so.
    CBKPluginFactory modifiersOnly;
    modifiersOnly.AddModifierFactory(new CBKEntitityFactory<TestModifier>());
    // A hand-made entry holding only modifiers, described for the controller kind.
    CBKDemoHost::_sPluginInfo entry;
    entry.m_pFactory = &modifiersOnly;
    entry.m_CName = "only.so";
    ReplyRecorder few;
    host.DescribePlugin(entry, few, EEntityKind::eController);
    ASSERT_EQ(few.replies.size(), 1u);
    // With none of the asked kind, a single type 2 reply is sent.
    EXPECT_EQ(few.replies[0].type, 2);
    EXPECT_EQ(few.replies[0].text, "No controllers found.");
}

// A test entity type with a type name of its own.
template <class Base, int N>
class Numbered : public Base {
public:
    using Base::Base;
    CBKString* GetTypeName() override
    {
        // Each template instance has its own static name; N fills %d, so Numbered<TestController,
        // 2> is named "Controller 2".
        static CBKString name(std::is_base_of_v<IController, Base> ? "Controller %d" : "Modifier %d", N);
        return &name;
    }
};

class NumberedPlugin : public CBKPluginFactory {
public:
    NumberedPlugin()
    {
        AddModifierFactory(new CBKEntitityFactory<Numbered<TestModifier, 0>>());
        AddModifierFactory(new CBKEntitityFactory<Numbered<TestModifier, 1>>());
        AddControllerFactory(new CBKEntitityFactory<Numbered<TestController, 0>>());
        AddControllerFactory(new CBKEntitityFactory<Numbered<TestController, 1>>());
        AddControllerFactory(new CBKEntitityFactory<Numbered<TestController, 2>>());
    }
};

// Flattens replies into pairs so whole enumerations compare with EXPECT_EQ.
std::vector<std::pair<int, std::string>> Texts(const ReplyRecorder& recorder)
{
    std::vector<std::pair<int, std::string>> texts;
    for (const auto& reply : recorder.replies) texts.emplace_back(reply.type, reply.text);
    return texts;
}

TEST(Host, ATypeNameCreatesItsOwnTypeHoweverOftenThePluginsAreDescribedOrLoaded)
{
    NumberedPlugin plugins;
    const char* const directory = "/nonexistent/fendrel-test-plugins";
    std::vector<std::pair<int, std::string>> firstEnumeration;
    {
        // This first host gives the reference enumeration that every later described load must
        // repeat.
        CBKDemoHost host(&plugins);
        host.SetPluginDirectory(directory);
        ReplyRecorder replies;
        host.SetReplyChannel(&replies);
        host.LoadPlugins();
        firstEnumeration = Texts(replies);
    }

    // What the commands do: 'getplugins' describes the modifiers of every
    // entry; 'loadplugins' describes everything to a connected tool and
    // learns the names silently otherwise.
    enum Step { eGetPlugins, eLoadDescribed, eLoadSilently };
    // Each sequence mixes describing, described loads and silent loads to show that the learned
    // names do not depend on how often or in which order these happen.
    const std::vector<std::vector<Step>> sequences = {
        {eGetPlugins, eLoadDescribed},
        {eGetPlugins, eLoadDescribed, eLoadDescribed, eLoadDescribed},
        {eGetPlugins, eLoadSilently, eGetPlugins, eLoadDescribed},
        {eLoadSilently, eGetPlugins, eGetPlugins, eLoadSilently, eLoadSilently},
        {eLoadDescribed, eGetPlugins, eLoadDescribed, eGetPlugins},
    };
    const std::pair<const char*, EEntityKind> types[] = {
        {"Modifier 0", EEntityKind::eModifier},     {"Modifier 1", EEntityKind::eModifier},
        {"Controller 0", EEntityKind::eController}, {"Controller 1", EEntityKind::eController},
        {"Controller 2", EEntityKind::eController},
    };
    for (size_t s = 0; s < sequences.size(); ++s) {
        SCOPED_TRACE("sequence " + std::to_string(s));
        CBKDemoHost host(&plugins);
        host.SetPluginDirectory(directory);
        LogCapture errors(CBKLog::eError);
        for (Step step : sequences[s]) {
            ReplyRecorder replies;
            if (step == eGetPlugins) {
                for (auto& entry : host.GetPlugins()) host.DescribePlugin(entry, replies, EEntityKind::eModifier);
            } else {
                // The recorder lives only for this step, so the channel is reset right after
                // loading and no later step uses a destroyed recorder.
                host.SetReplyChannel(step == eLoadDescribed ? &replies : nullptr);
                host.LoadPlugins();
                host.SetReplyChannel(nullptr);
                if (step == eLoadDescribed) {
                    EXPECT_EQ(Texts(replies), firstEnumeration);
                }
            }
        }
        // Five names however many loads there were: repeated loads must not append duplicates.
        EXPECT_EQ(host.GetPlugins()[0].m_aTypeNames.GetSize(), std::size(types));
        for (const auto& [name, kind] : types) {
            IEntity* entity = host.CreateEntity(name, name, kind);
            ASSERT_NE(entity, nullptr) << name;
            EXPECT_STREQ(entity->GetTypeName()->c_str(), name);
        }
        // No sequence may log an error.
        EXPECT_EQ(errors.text(), "");
    }
}

// Makes one entity at a time and refuses by throwing while it lives, as the
// tune modifier does.
class OneAtATimeFactory : public CBKEntitityFactory<TestModifier> {
public:
    IEntity* CreateEntity() override
    {
        // Refuses while an instance lives; DestroyEntity lowers the count and allows the next one.
        if (m_iLiving > 0) throw Brakko::Data::Exceptions::CBKException("One is enough!");
        ++m_iLiving;
        return CBKEntitityFactory::CreateEntity();
    }
    void DestroyEntity(IEntity* entity) override
    {
        --m_iLiving;
        CBKEntitityFactory::DestroyEntity(entity);
    }
    int m_iLiving = 0;
};

TEST(Host, ATypeKeepsItsNameWhileItsFactoryRefusesAnotherInstance)
{
    CBKPluginFactory plugins;
    plugins.AddModifierFactory(new OneAtATimeFactory());
    plugins.AddControllerFactory(new CBKEntitityFactory<TestController>());
    CBKDemoHost host(&plugins);
    host.SetPluginDirectory("/nonexistent/fendrel-test-plugins");
    LogCapture errors(CBKLog::eError);
    host.LoadPlugins();
    ASSERT_NE(host.CreateEntity("Test\\Modifier", "First", EEntityKind::eModifier), nullptr);

    // Loaded again, described and silently, while the one instance lives.
    ReplyRecorder replies;
    host.SetReplyChannel(&replies);
    // These loads run while First lives, so the factory throws; the name learned by the first load
    // must stay at index 0.
    host.LoadPlugins();
    host.SetReplyChannel(nullptr);
    host.LoadPlugins();
    const auto& names = host.GetPlugins()[0].m_aTypeNames;
    ASSERT_EQ(names.GetSize(), 2u);
    EXPECT_STREQ(names[0].c_str(), "Test\\Modifier");
    EXPECT_STREQ(names[1].c_str(), "Test Controller");

    // The test expects this to hand First back to its factory, so a new instance can be made.
    host.DestroyComplexes();
    EXPECT_NE(host.CreateEntity("Test\\Modifier", "Again", EEntityKind::eModifier), nullptr);
    EXPECT_NE(host.CreateEntity("Test Controller", "C", EEntityKind::eController), nullptr);
}

TEST(BuiltInFactory, ListsFactoriesInTableOrderWhateverTheRegistrationOrder)
{
    CPluginFactory table;
    auto* scene = new CBKEntitityFactory<TestModifier>();
    auto* global = new CBKEntitityFactory<TestModifier>();
    table.RegisterModifier(eSceneModifier, scene);
    table.RegisterModifier(eGlobalModifier, global);
    table.RegisterController(eSineController, new CBKEntitityFactory<TestController>());
    ASSERT_EQ(table.GetModifierFactoryCount(), 2u);
    // global comes first though it was registered second: positions follow the table's id order,
    // not the order of registration.
    EXPECT_EQ(table.GetModifierFactory(0), global);
    EXPECT_EQ(table.GetModifierFactory(1), scene);
    EXPECT_EQ(table.GetModifierFactory(2), nullptr);
    EXPECT_TRUE(table.HasModifier(eGlobalModifier));
    EXPECT_FALSE(table.HasModifier(eOGGTuneModifier));
    auto* replacement = new CBKEntitityFactory<TestModifier>();
    // Registering an id again replaces its factory in place, so the count and the position stay
    // the same.
    table.RegisterModifier(eSceneModifier, replacement);  // replaces, frees the old one
    EXPECT_EQ(table.GetModifierFactoryCount(), 2u);
    EXPECT_EQ(table.GetModifierFactory(1), replacement);
    EXPECT_EQ(table.GetControllerFactoryCount(), 1u);
    EXPECT_TRUE(table.HasController(eSineController));
}

}  // namespace
}  // namespace DemoSysTest

namespace DemoSysTest {
namespace {

TEST(Host, FreeComplexNameIgnoresCaseAndNamesOfOtherForms)
{
    CBKPluginFactory none;
    // Complex naming needs no entity factories.
    CBKDemoHost host(&none);
    struct Case {
        std::vector<const char*> existing;
        const char* expected;
    };
    // "COMPLEX 0" takes number 0 whatever its case; "Complex 01", "+1", "1x" and "1 " do not take
    // number 1; in the last case 0, 1 and 2 are taken, so 3 is free.
    const Case cases[] = {
        {{}, "Complex 0"},
        {{"COMPLEX 0", "Complex 2"}, "Complex 1"},
        {{"Complex 0", "Complex 01", "Complex +1", "Complex 1x", "Complex 1 "}, "Complex 1"},
        {{"Complex 1", "complex 0", "__unused__", "Complex 2"}, "Complex 3"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty complex list.
        host.DestroyComplexes();
        for (const char* name : c.existing) host.NewComplex()->SetName(name);
        EXPECT_STREQ(host.GetFreeComplexName().c_str(), c.expected);
        // NewComplex must take the same name that GetFreeComplexName reported.
        EXPECT_STREQ(host.NewComplex()->GetName().c_str(), c.expected);
    }
}

}  // namespace
}  // namespace DemoSysTest

namespace DemoSysTest {
namespace {

// The name index against a scan of the list, over random creations, renames
// and removals: first and last match in list order, any letter case, and the
// smallest free "Complex n".
TEST(Host, ComplexNameIndexAnswersAsAScanOfTheListWould)
{
    CBKPluginFactory none;
    CBKDemoHost host(&none);
    // Case variants and non-canonical numbers, so the index must match the scan for any letter
    // case and only for exact number forms.
    const char* names[] = {"__unused__", "__UNUSED__", "Complex 0", "complex 1", "Complex 2", "Complex 3",
                           "Complex 01", "Intro", "intro", "Complex 7"};
    // Fixed seed, so a failing step repeats on every run.
    std::mt19937 random(7);
    // Reference answer built on the same CBKString comparison: last false stops at the first
    // match, last true keeps the final one in list order.
    auto scan = [&](const char* name, bool last) -> CBKComplex* {
        CBKComplex* found = nullptr;
        for (CBKComplex* complex : host.GetComplexes())
            if (complex->GetName() == name) {
                found = complex;
                if (!last)
                    break;
            }
        return found;
    };
    // Smallest n whose "Complex n" the scan does not find.
    auto freeName = [&] {
        for (int n = 0;; ++n) {
            const CBKString candidate("Complex %d", n);
            if (scan(candidate.c_str(), false) == nullptr)
                return std::string(candidate.c_str());
        }
    };
    for (int step = 0; step < 3000; ++step) {
        const auto& complexes = host.GetComplexes();
        // Values 0-3 create, 4-7 rename and 8-9 remove; an empty list always creates.
        const unsigned pick = random() % 10;
        if (pick < 4 || complexes.IsEmpty())
            host.NewComplex();
        else if (pick < 8)
            complexes[random() % complexes.GetSize()]->SetName(names[random() % std::size(names)]);
        else
            host.RemoveComplex(complexes[random() % complexes.GetSize()]);
        for (const char* name : names) {
            // Every name is checked after every step, so a stale index entry shows up at the very
            // step that caused it.
            ASSERT_EQ(host.FindComplex(CBKString(name)), scan(name, false)) << "step " << step << " " << name;
            ASSERT_EQ(host.FindLastComplex(CBKString(name)), scan(name, true)) << "step " << step << " " << name;
        }
        ASSERT_EQ(std::string(host.GetFreeComplexName().c_str()), freeName()) << "step " << step;
    }
}

}  // namespace
}  // namespace DemoSysTest
