// The controllers as the player sees them: the built-in table, their
// parameters as the editing tool lists them, and controllers at work in a
// complex (chains, sampling, attaching again).
#include "ControllerTestSupport.h"
#include "bkcode/DemoSys/BKDemoHost.h"
#include "bkcode/DemoSys/BKModifier.h"

namespace ControllerTest {
namespace {

// A modifier with a float and an int parameter to animate.
class TargetModifier : public CBKModifier<TargetModifier>, public CBKAnimatable {
public:
    // Registers both parameters under the names that Attach looks up.
    explicit TargetModifier(IEntityFactory* factory = nullptr) : CBKModifier(factory)
    {
        AddParam(&m_CValue, "Value");
        AddParam(&m_CCount, "Count");
    }
    CBKString* GetTypeName() override
    {
        // The same type name Make uses to create the modifier; the host lists it first among the
        // learned names.
        static CBKString name("Test\\Target");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }
    // Does nothing: the parameter values in these tests come only from the controllers.
    void Process(const int*) override {}

    CBKFloat m_CValue;
    CBKInt m_CCount;
};

// Indexed in the order RegisterBuiltInControllers fills the table. The two mixers carry their
// value type in the name.
const char* const kControllerNames[] = {
    "Hold Controller",
    "Lin Interpol",
    "Catmull-Rom",
    "Perlin Noise",
    "Incoherent Noise",
    "Sine",
    "Mixer (class Brakko::Data::CBKObject<int,int>)",
    "Mixer (class Brakko::Data::CBKObject<float,float>)",
    "Syncher",
};

// Parameter names in block order, groups as name{...}.
std::string Outline(const CBKParamBlock& block)
{
    std::string text;
    for (CBKParam* param : block.GetParams()) {
        if (!text.empty()) text += ",";
        text += param->GetName();
        if (auto* group = dynamic_cast<CBKParamBlock*>(param)) text += "{" + Outline(*group) + "}";
    }
    return text;
}

std::string SupportedTypes(IController& controller)
{
    std::string text;
    // Each name is followed by ';', so the text ends in ';', matching the shorthands i, u and f
    // below.
    for (IType* type : *controller.GetSupportedTypes()) text += std::string(type->GetName()) + ";";
    return text;
}

TEST(BuiltInControllers, TableOrderNamesKindsAndParameters)
{
    CPluginFactory table;
    RegisterBuiltInControllers(table);
    ASSERT_EQ(table.GetControllerFactoryCount(), 9u);
    EXPECT_EQ(table.GetModifierFactoryCount(), 0u);

    const std::string i = "class Brakko::Data::CBKObject<int,int>;";
    const std::string u = "class Brakko::Data::CBKObject<unsigned int,unsigned int>;";
    const std::string f = "class Brakko::Data::CBKObject<float,float>;";
    // One row per entry of kControllerNames, in the same order. Only the first three rows are
    // keyframeable, and an empty outline means the controller has no parameters.
    const struct {
        bool keyed;
        std::string types;
        std::string outline;
    } expected[] = {
        {true, "class Brakko::Data::CBKObject<bool,bool>;" + i + u + f + "class Brakko::Data::CBKEnum;"
                   "class molvar::Data::CBKRenderTargetRef;",
         "params{Strict Updating}"},
        {true, i + u + f + "class molvar::Color;", ""},
        {true, i + u + f, "params{Tension}"},
        {false, i + u + f, "Frequency,Amplitude,Min Value"},
        {false, i + u + f, "Frequency,Amplitude,Min Value"},
        {false, i + u + f, "Frequency,Amplitude,Min Value,Phase"},
        {false, i, "Basic Parameters{Src1,Src2,Weight},Modi{Src1 Op,Src2 Op,Mixing Op}"},
        {false, f, "Basic Parameters{Src1,Src2,Weight},Modi{Src1 Op,Src2 Op,Mixing Op}"},
        {false, i + u + f,
         "Basics{Metrum Length,Beat,Metrum Offset,Metrum Count,Amplify,Min Value,Type},"
         "Advanced{Advanced Synching,Beat Pattern (130024..)}"},
    };
    for (size_t index = 0; index < 9; ++index) {
        IEntityFactory* factory = table.GetControllerFactory(index);
        ASSERT_NE(factory, nullptr);
        IEntity* entity = factory->CreateEntity();
        ASSERT_TRUE(entity->IsController()) << index;
        // The cast is made only after IsController has passed; the entity goes back to the factory
        // that made it.
        auto& controller = *static_cast<IController*>(entity);
        EXPECT_STREQ(entity->GetTypeName()->c_str(), kControllerNames[index]);
        EXPECT_EQ(controller.IsKeyFrameable(), expected[index].keyed) << kControllerNames[index];
        EXPECT_EQ(SupportedTypes(controller), expected[index].types) << kControllerNames[index];
        ASSERT_TRUE(entity->HasAnimatable());
        EXPECT_EQ(Outline(*entity->GetAnimatable()->GetParamBlock()), expected[index].outline)
            << kControllerNames[index];
        factory->DestroyEntity(entity);
    }
}

TEST(BuiltInControllers, DefaultsAndRangesAsListedToTheEditor)
{
    CSineController sine;
    // Each parameter reads as name;type;default;FIXEDSET;range or choices; entries are compared as
    // text, digits included.
    EXPECT_STREQ(sine.GetParamBlock()->Describe().c_str(),
                 "Frequency;class Brakko::Data::CBKObject<float,float>;1.;FIXEDSET;[0.01,1000.0];"
                 "Amplitude;class Brakko::Data::CBKObject<float,float>;1.;FIXEDSET;[0.0,100000.0];"
                 "Min Value;class Brakko::Data::CBKObject<float,float>;0.;FIXEDSET;[-3.402823e+38,3.402823e+38];"
                 "Phase;class Brakko::Data::CBKObject<unsigned short,unsigned short>;0;FIXEDSET;[0,360];");

    // Groups list their type with <N/A> in place of the default and the range.
    const std::string group = ";class Brakko::Data::CBKObject<struct Brakko::Data::_,class Brakko::DemoSys::CBKGizmo>;"
                              "<N/A>;FIXEDSET;<N/A>;";
    CSynchController synch;
    EXPECT_EQ(std::string(synch.GetParamBlock()->Describe().c_str()),
              "Basics" + group +
                  "Metrum Length;class Brakko::Data::CBKObject<unsigned int,unsigned int>;1000;FIXEDSET;[1,];"
                  "Beat;class Brakko::Data::CBKObject<unsigned char,unsigned char>;4;FIXEDSET;[1,};"
                  "Metrum Offset;class Brakko::Data::CBKObject<unsigned int,unsigned int>;0;FIXEDSET;[0,4294967295];"
                  "Metrum Count;class Brakko::Data::CBKObject<unsigned char,unsigned char>;1;FIXEDSET;[0,255];"
                  "Amplify;class Brakko::Data::CBKObject<float,float>;1.;FIXEDSET;[-3.402823e+38,3.402823e+38];"
                  "Min Value;class Brakko::Data::CBKObject<float,float>;0.;FIXEDSET;[-3.402823e+38,3.402823e+38];"
                  "Type;class Brakko::Data::CBKEnum;Hold;FIXEDSET;Hold,Ramp Up,Ramp Down,Ramp Up Reverse,"
                  "Ramp Down Reverse;"
                  "Advanced" +
                  group +
                  "Advanced Synching;class Brakko::Data::CBKObject<bool,bool>;false;FIXEDSET;true,false;"
                  "Beat Pattern (130024..);class Brakko::Data::CBKNumericString;;FIXEDSET;<N/A>;");

    CIntMixerController mixer;
    const std::string modes = std::string(mixer.GetParamBlock()->Describe().c_str());
    // Searched for as parts of the text, so the rest of the mixer's listing is not compared.
    EXPECT_NE(modes.find("Weight;class Brakko::Data::CBKObject<float,float>;0.;FIXEDSET;[0.0,1.0];"), std::string::npos);
    EXPECT_NE(modes.find("Src1 Op;class Brakko::Data::CBKEnum;SourceVal;FIXEDSET;SourceVal,DstVal,Zero,One,Weight;"
                         "Src2 Op;class Brakko::Data::CBKEnum;DstVal;FIXEDSET;SourceVal,DstVal,Zero,One,Weight;"
                         "Mixing Op;class Brakko::Data::CBKEnum;Add;FIXEDSET;Add,Sub,Mul,Div,Min,Max;"),
              std::string::npos);
}

// A host whose built-in table holds the controllers and the target modifier.
class ControllerGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBuiltInControllers(table);
        table.RegisterModifier(eSceneModifier, new CBKEntitityFactory<TargetModifier>());
        // The tests expect plugin 0 to be the built-in table with its ten type names.
        host.SetPluginDirectory("/nonexistent/fendrel-controller-plugins");
        host.LoadPlugins();
    }

    IEntity* Make(const char* type, const char* name, EEntityKind kind = EEntityKind::eController)
    {
        IEntity* entity = host.CreateEntity(type, name, kind);
        // EXPECT rather than ASSERT: a failed creation is reported and null is returned to the
        // caller.
        EXPECT_NE(entity, nullptr) << type;
        return entity;
    }
    CBKComplex* ComplexOf(IEntity* entity)
    {
        // Searches every complex's graph for the entity's vertex; null when no complex holds it.
        for (CBKComplex* complex : host.GetComplexes())
            if (complex->CBKDAG::FindVertex(entity)) return complex;
        return nullptr;
    }
    // Dereferences ComplexOf without a check, so the entity must already be in a complex.
    CBKComplex::CVertex* VertexOf(IEntity* entity) { return ComplexOf(entity)->CBKDAG::FindVertex(entity); }
    bool Attach(IEntity* controller, IEntity* entity, const char* param)
    {
        CBKParam* target = entity->GetAnimatable()->GetParamByName(param);
        // Both vertices are looked up, and the edge is added in the complex that holds the
        // controlled entity.
        return ComplexOf(entity)->AttachController(VertexOf(controller), VertexOf(entity), target);
    }
    static std::string Order(const CBKComplex& complex)
    {
        std::string names;
        for (auto* vertex : complex.GetEvaluationOrder())
            names += (names.empty() ? "" : ",") + std::string(vertex->m_Entity->GetName()->c_str());
        return names;
    }

    CPluginFactory table;
    // table is declared first, so it is built before the host that is given its address.
    CBKDemoHost host{&table};
};

TEST_F(ControllerGraph, TypeNamesAreLearnedInTableOrder)
{
    const auto& names = host.GetPlugins()[0].m_aTypeNames;
    // The modifier is registered after the controllers, yet it is learned first, followed by the
    // nine controllers in table order.
    ASSERT_EQ(names.GetSize(), 10u);
    EXPECT_STREQ(names[0].c_str(), "Test\\Target");
    for (size_t index = 0; index < 9; ++index) EXPECT_STREQ(names[index + 1].c_str(), kControllerNames[index]);
    // The lookup ignores case: this lowercase spelling still finds the float mixer.
    IEntity* mixer = Make("mixer (CLASS Brakko::Data::CBKObject<float,float>)", "Mix");
    ASSERT_NE(mixer, nullptr);
    EXPECT_NE(dynamic_cast<CFloatMixerController*>(mixer), nullptr);
}

TEST_F(ControllerGraph, AControllerOfAControllerRunsFirst)
{
    auto* target = static_cast<TargetModifier*>(Make("Test\\Target", "M", EEntityKind::eModifier));
    IEntity* sine = Make("Sine", "S");
    IEntity* hold = Make("Hold Controller", "H");
    ASSERT_TRUE(Attach(sine, target, "Value"));
    ASSERT_TRUE(Attach(hold, sine, "Amplitude"));
    CBKComplex* complex = ComplexOf(target);
    // After both attachments the target's complex holds all three entities.
    ASSERT_EQ(complex->GetVertexCount(), 3u);
    EXPECT_EQ(Order(*complex), "H,S,M");

    CBKString error;
    // "h" finds entity H, so entity names are matched regardless of case too.
    CBKKeyFrameable* keys = host.FindKeyFrameable(complex->GetName(), "h", error);
    ASSERT_NE(keys, nullptr) << error.c_str();
    keys->AddKeyFrame(0, "2");
    keys->AddKeyFrame(1000, "3");
    EXPECT_EQ(host.FindKeyFrameable(complex->GetName(), "S", error), nullptr);
    EXPECT_STREQ(error.c_str(), "FAILED: Entity 'S' is not keyframable!");

    // The amplitude is set before the sine is evaluated in the same pass.
    int time = 250;
    // With amplitude 2 from the hold and frequency 1, the sine peaks at 250 ms, so Value becomes
    // 2. At 1250 ms the hold gives 3, and the peak is 3.
    complex->Process(&time, nullptr, false);
    EXPECT_FLOAT_EQ(target->m_CValue.Get(), 2.0f);
    time = 1250;
    complex->Process(&time, nullptr, false);
    EXPECT_FLOAT_EQ(target->m_CValue.Get(), 3.0f);
    time = 250;
    complex->Process(&time, nullptr, true);  // modifiers only: nothing moves
    EXPECT_FLOAT_EQ(target->m_CValue.Get(), 3.0f);

    // Sampling the sine on the int parameter runs the hold first at every step.
    IEntity* intSine = Make("Sine", "S2");
    ASSERT_TRUE(Attach(intSine, target, "Count"));
    IEntity* intHold = Make("Hold Controller", "H2");
    ASSERT_TRUE(Attach(intHold, intSine, "Amplitude"));
    static_cast<CHoldValueController*>(intHold)->AddKeyFrame(0, "5");
    // Samples at 0, 250, 500 and 750 only, with amplitude 5 from H2; the end time 1000 is not
    // sampled.
    EXPECT_STREQ(complex->SampleController(VertexOf(intSine), 0, 1000, 250).c_str(), "0;5;0;-5;");
}

TEST_F(ControllerGraph, AttachedDetachedAndAttachedAgain)
{
    auto* target = static_cast<TargetModifier*>(Make("Test\\Target", "M", EEntityKind::eModifier));
    auto* linear = static_cast<CLinearInterpolatorController*>(Make("Lin Interpol", "L"));
    ASSERT_TRUE(Attach(linear, target, "Count"));
    linear->AddKeyFrame(0, "0");
    linear->AddKeyFrame(100, "100");
    CBKComplex* complex = ComplexOf(target);
    int time = 40;
    complex->Process(&time, nullptr, false);
    // The keys run from 0 to 100 over 100 ms, so time 40 gives 40.
    EXPECT_EQ(target->m_CCount.Get(), 40);

    linear->AttachTo(nullptr);
    EXPECT_EQ(linear->GetControlledObject(), nullptr);
    time = 60;
    complex->Process(&time, nullptr, false);
    // While detached, the controller writes nothing, so Count keeps 40.
    EXPECT_EQ(target->m_CCount.Get(), 40);
    EXPECT_EQ(ErrorOf([&] { linear->AddKeyFrame(50, "7"); }), "Couldn't create keyframe!");

    // Attached again, to the same parameter: the keys are still there.
    Attach(linear, target, "Count");  // the edge from the modifier exists already
    EXPECT_EQ(linear->GetControlledObject(), &target->m_CCount);
    complex->Process(&time, nullptr, false);
    // Reattached, the keys from before give 60 at time 60.
    EXPECT_EQ(target->m_CCount.Get(), 60);

    // A sine moved from one parameter to the other writes only the last one.
    IEntity* sine = Make("Sine", "S");
    ASSERT_TRUE(Attach(sine, target, "Count"));
    Attach(sine, target, "Value");
    // Marks Count: if the sine still wrote it, the value would change at 250 ms.
    target->m_CCount = -7;
    time = 250;
    // Detaches the linear controller, so only the sine could write Count.
    static_cast<IController*>(linear)->AttachTo(nullptr);
    complex->Process(&time, nullptr, false);
    EXPECT_EQ(target->m_CCount.Get(), -7);
    // The sine's default amplitude is 1 and it peaks at 250 ms, so Value becomes 1.
    EXPECT_FLOAT_EQ(target->m_CValue.Get(), 1.0f);
}

}  // namespace
}  // namespace ControllerTest
