// Entities and modifiers: type names, slot types, slot connection,
// controllers attaching and writing their values.
#include <gtest/gtest.h>

#include "DemoSysTestSupport.h"

namespace DemoSysTest {
// Payload whose class name is registered with BK_DECLARE_CLASS_NAME below, unlike Mesh, which is
// not.
struct Declared {};
namespace Inner {
// Overrides neither GetTypeName nor its name, so both come from the defaults.
class UnnamedModifier : public CBKModifier<UnnamedModifier> {
public:
    using CBKModifier::CBKModifier;
    IAnimatable* GetAnimatable() override { return nullptr; }
    void Process(const int*) override {}
};
}  // namespace Inner
}  // namespace DemoSysTest

BK_DECLARE_CLASS_NAME(DemoSysTest::Declared);

namespace DemoSysTest {
namespace {

TEST(Entity, TypeNamesAreClassPlusQualifiedName)
{
    // Declared and undeclared payloads are both expected to be named "class " plus their fully
    // qualified name.
    EXPECT_STREQ(CBKModifierDataType<Declared>().GetName(), "class DemoSysTest::Declared");
    EXPECT_STREQ(CBKModifierDataType<Mesh>().GetName(), "class DemoSysTest::Mesh");
    EXPECT_STREQ(CBKModifierDataType<Mesh>().GetTypeName(), "class DemoSysTest::Mesh");
    Inner::UnnamedModifier unnamed;
    // A nested namespace is kept whole in the default type name.
    EXPECT_STREQ(unnamed.GetTypeName()->c_str(), "class DemoSysTest::Inner::UnnamedModifier");
    PlainController plain;
    EXPECT_STREQ(plain.GetTypeName()->c_str(), "class DemoSysTest::PlainController");
    EXPECT_STREQ(CBKModifierData<Mesh>().GetType()->GetName(), "class DemoSysTest::Mesh");

    // Defaults and kinds.
    EXPECT_STREQ(unnamed.GetName()->c_str(), "<Unnamed>");
    // GetAnimatable returns null here, so HasAnimatable is false.
    EXPECT_FALSE(unnamed.HasAnimatable());
    EXPECT_TRUE(unnamed.IsModifier());
    EXPECT_FALSE(unnamed.IsController());
    EXPECT_TRUE(plain.IsController());
    EXPECT_FALSE(plain.IsModifier());
    // PlainController does not derive from CBKKeyFrameable, unlike TestController below.
    EXPECT_FALSE(plain.IsKeyFrameable());
    TestController keyed;
    EXPECT_TRUE(keyed.IsKeyFrameable());
    EXPECT_TRUE(keyed.HasAnimatable());
}

TEST(Modifier, InputTypesCompareByNameInAnyCase)
{
    TestModifier modifier;
    EXPECT_EQ(modifier.GetInputSlotAmount(), 2u);
    EXPECT_EQ(modifier.GetOutputSlotAmount(), 1u);
    // Matching is by name and ignores letter case: "CLASS demosystest::mesh" is accepted for the
    // Mesh slot.
    EXPECT_TRUE(modifier.IsInputTypeAllowed(CBKString("CLASS demosystest::mesh")));
    EXPECT_TRUE(modifier.IsInputTypeAllowed(CBKString("class DemoSysTest::Texture")));
    // Declared is a valid type but is not among this modifier's input slot types.
    EXPECT_FALSE(modifier.IsInputTypeAllowed(CBKString("class DemoSysTest::Declared")));
    // A separately made type object of the same class is accepted: identity does not count.
    CBKModifierDataType<Texture> texture;
    EXPECT_TRUE(modifier.IsInputTypeAllowed(&texture));
    // A null type pointer is refused rather than dereferenced.
    EXPECT_FALSE(modifier.IsInputTypeAllowed(static_cast<IModifierDataType*>(nullptr)));
}

TEST(Modifier, ConnectingAnOccupiedSlotClearsItFirst)
{
    TestModifier a, b, consumer;
    // The first connection goes into an empty slot, so ClearInputSlot is not called yet.
    consumer.SetInputSlot(0, a.GetOutputSlot(0));
    EXPECT_EQ(consumer.m_iClears, 0);
    // Replacing a connection calls the overridable ClearInputSlot exactly once before b's output
    // is linked.
    consumer.SetInputSlot(0, b.GetOutputSlot(0));
    EXPECT_EQ(consumer.m_iClears, 1);
    EXPECT_EQ(consumer.GetInputSlot(0), b.GetOutputSlot(0));
    EXPECT_EQ(consumer.GetInputSlot(1), nullptr);
    consumer.ClearInputSlot(0);
    EXPECT_EQ(consumer.GetInputSlot(0), nullptr);
    // Clearing on the consumer side leaves the producer's output slot as it was: it still points
    // at b.m_mesh and has empty text.
    EXPECT_EQ(static_cast<Mesh*>(b.GetOutputSlot(0)->Get()), &b.m_mesh);
    EXPECT_TRUE(b.GetOutputSlot(0)->HasObject());
    EXPECT_TRUE(b.GetOutputSlot(0)->GetText()->IsEmpty());
}

TEST(Controller, WritesOnlySupportedTypesAndKeepsTheLastAttachment)
{
    TestController controller;
    // Slope 2 and time 10 make every supported write 2 * 10 = 20.
    controller.m_CSlope = 2.0f;
    const int time = 10;

    Brakko::Data::CBKString unsupported("unchanged");
    CBKParam textParam(&unsupported, "Text");
    // A string parameter gets no writer, yet the controller still reports the string as its
    // controlled object.
    controller.AttachTo(&textParam);
    EXPECT_EQ(controller.GetControlledObject(), &unsupported);
    controller.Process(&time);
    EXPECT_STREQ(unsupported.c_str(), "unchanged");

    CBKFloat speed;
    CBKInt count;
    CBKParam speedParam(&speed, "Speed"), countParam(&count, "Count");
    controller.AttachTo(&speedParam);
    controller.Process(&time);
    EXPECT_FLOAT_EQ(speed.Get(), 20.0f);
    controller.AttachTo(&countParam);  // converted into the parameter's own type
    controller.Process(&time);
    EXPECT_EQ(count.Get(), 20);
    // Speed keeps 20 because only the current attachment is written.
    EXPECT_FLOAT_EQ(speed.Get(), 20.0f);
    // The earlier parameter no longer names the controller: nothing would
    // tell it when the controller goes.
    EXPECT_EQ(speedParam.GetController(), nullptr);
    EXPECT_EQ(countParam.GetController(), &controller);
    EXPECT_EQ(controller.GetAttachedParam(), &countParam);
}

// Whichever of the two goes first, the other keeps no pointer to it.
TEST(Controller, ParameterAndControllerForgetEachOtherWhenEitherGoes)
{
    const int time = 10;
    CBKFloat speed;
    TestController survivor;
    survivor.m_CSlope = 2.0f;
    {
        // doomed is destroyed at the end of this block while survivor is still attached to it.
        CBKParam doomed(&speed, "Speed");
        survivor.AttachTo(&doomed);
        survivor.Process(&time);
        EXPECT_FLOAT_EQ(speed.Get(), 20.0f);
    }
    EXPECT_EQ(survivor.GetAttachedParam(), nullptr);
    EXPECT_EQ(survivor.GetControlledObject(), nullptr);
    speed = 1.0f;
    // After the parameter is gone, Process must touch neither the old parameter nor speed.
    survivor.Process(&time);  // writes nothing, reads nothing
    EXPECT_FLOAT_EQ(speed.Get(), 1.0f);

    CBKParam param(&speed, "Speed");
    {
        TestController first, second;
        first.AttachTo(&param);
        // Two controllers on one parameter; GetController returns the one attached last.
        second.AttachTo(&param);
        EXPECT_EQ(param.GetController(), &second);
        // Detaching first removes only its entry, so one controller remains in the list.
        first.Detach();
        EXPECT_EQ(param.GetControllers().GetSize(), 1u);
    }
    // When both controllers are destroyed, the parameter keeps no controller.
    EXPECT_EQ(param.GetController(), nullptr);
}

}  // namespace
}  // namespace DemoSysTest

namespace DemoSysTest {
namespace {

// The one numeric writer: the value converted to the parameter's class with
// the saturating rules, and the parameter's change call-back run after it.
TEST(Controller, NumericWriterConvertsAndNotifies)
{
    struct Counter {
        int calls = 0;
        void Changed() { ++calls; }
    };
    // The writer is picked from this list, which covers all six numeric classes tested below.
    CBKArray<IType*> all;
    all.Add(Brakko::Data::CBKType<Brakko::Data::CBKFloat>::Instance());
    all.Add(Brakko::Data::CBKType<Brakko::Data::CBKInt>::Instance());
    all.Add(Brakko::Data::CBKType<Brakko::Data::CBKUInt>::Instance());
    all.Add(Brakko::Data::CBKType<Brakko::Data::CBKByte>::Instance());
    all.Add(Brakko::Data::CBKType<Brakko::Data::CBKWord>::Instance());
    all.Add(Brakko::Data::CBKType<Brakko::Data::CBKInt64>::Instance());

    Brakko::Data::CBKFloat f;
    Brakko::Data::CBKInt i;
    Brakko::Data::CBKUInt u;
    Brakko::Data::CBKByte b;
    Brakko::Data::CBKWord w;
    Brakko::Data::CBKInt64 l;
    // Each case traces one conversion: -7.9 to int truncates to -7; 1e20 clamps to 2147483647; -1
    // to unsigned gives 2^32 - 1; 258 to byte gives 258 - 256 = 2; 65537 to word gives 65537 -
    // 65536 = 1; -3e10 is held as the float -30000001024 before it becomes int64.
    struct Case {
        IObject* value;
        float written;
        const char* text;
    } cases[] = {
        {&f, 2.5f, "2.5"},   {&i, -7.9f, "-7"},         {&i, 1e20f, "2147483647"}, {&u, -1.0f, "4294967295"},
        {&b, 258.0f, "2"},   {&w, 65537.0f, "1"},        {&l, -3e10f, "-30000001024"},
    };
    for (const Case& c : cases) {
        Counter counter;
        // counter is declared before param, so it outlives the change call-back that param holds.
        CBKParam param(c.value, "Target",
                       Brakko::Common::CBKSmartPtr<Brakko::Common::IMethodPtr>(
                           new Brakko::Common::CBKMethodPtr<Counter>(&counter, &Counter::Changed)));
        BKValueWriter write = BKSelectNumericWriter(&param, all);
        ASSERT_NE(write, nullptr) << c.text;
        write(&param, c.written);
        EXPECT_STREQ(c.value->ToString(), c.text);
        // Exactly one change notification per write.
        EXPECT_EQ(counter.calls, 1) << c.text;
    }
    CBKArray<IType*> floatsOnly;
    floatsOnly.Add(Brakko::Data::CBKType<Brakko::Data::CBKFloat>::Instance());
    CBKParam intParam(&i, "Int");
    // An int parameter gets no writer when only floats are supported, and a null parameter gets
    // none either.
    EXPECT_EQ(BKSelectNumericWriter(&intParam, floatsOnly), nullptr);
    EXPECT_EQ(BKSelectNumericWriter(nullptr, all), nullptr);
}

}  // namespace
}  // namespace DemoSysTest
