// The built-in modifier table and the item lists modifiers share.
#include <gtest/gtest.h>

#include <string>

#include "Modifier/BuiltInModifiers.h"
#include "Modifier/Common/EnumerationItems.h"

namespace {

using namespace Brakko::DemoSys;
using Brakko::Data::CBKEnum;

// Registers into a fresh table and checks three things: each enum position is present, factory
// index i makes the i-th type of the expected list, and registering again leaves the factories
// already there in place.
TEST(BuiltInModifiers, EachTypeAtItsPositionAndExistingFactoriesStay)
{
    CPluginFactory table;
    RegisterBuiltInModifiers(table);
    struct {
        EBuiltInModifier position;
        const char* typeName;
    } expected[] = {{eOGGTuneModifier, "OGG Tune"},
                    {eTimeLineModifier, "Misc\\TimeLine"},
                    {eRenderTextureModifier, "RenderTexture"},
                    {ePostProcessingModifier, "Effects\\Post Processing"}};
    for (const auto& e : expected) {
        ASSERT_TRUE(table.HasModifier(e.position)) << e.typeName;
    }
    // Listed in table order: a type name always makes that type.
    ASSERT_EQ(table.GetModifierFactoryCount(), std::size(expected));
    // The list order is the table order: index 0 makes "OGG Tune", index 1 "Misc\TimeLine", and so
    // on. Each made entity is released straight away.
    for (size_t i = 0; i < std::size(expected); ++i) {
        IEntity* entity = table.GetModifierFactory(i)->CreateEntity();
        EXPECT_STREQ(entity->GetTypeName()->c_str(), expected[i].typeName);
        entity->Release();
    }
    // Keeps factory 0's pointer across a second registration; an equal pointer afterwards shows
    // the existing factory was not replaced.
    IEntityFactory* first = table.GetModifierFactory(0);
    RegisterBuiltInModifiers(table);
    EXPECT_EQ(table.GetModifierFactory(0), first) << "a second call keeps the factories";
}

// Each case fills a fresh enum, compares its whole item list, then sets a key and reads back its
// text. The keys show where numbering starts. Blend factor key 6 is the sixth item "Inverse Source
// Alpha", so that list counts from 1, as do blend operation and address mode. Texture filter key 0
// is "Disable", so that list counts from 0.
TEST(EnumerationItems, KeysAreTheDeviceValues)
{
    struct Case {
        const char* name;
        void (*fill)(CBKEnum&);
        const char* range;
        int key;
        const char* text;
    } cases[] = {
        {"blend factor", &AddBlendFactorItems,
         "Zero,One,Source Color,Inverse Source Color,Source Alpha,Inverse Source Alpha,Destination Alpha,"
         "Inverse Destination Alpha,Destination Color,Inverse Destination Color,Source alpha saturated,"
         "Both Source Alpha,Both Inverse Source Alpha,Blend Factor,Inverse Blend Factor",
         6, "Inverse Source Alpha"},
        {"blend operation", &AddBlendOperationItems, "Add,Sub,Reverse Sub,Minimum,Maximum", 3, "Reverse Sub"},
        {"texture filter", &AddTextureFilterItems, "Disable,Point,Linear,Anisotropic", 0, "Disable"},
        {"address mode", &AddAddressModeItems, "Wrap,Mirror,Clamp,Border,Mirror Once", 3, "Clamp"},
    };
    for (const Case& c : cases) {
        CBKEnum choice;
        c.fill(choice);
        EXPECT_STREQ(choice.GetRange(), c.range) << c.name;
        choice.SetKey(c.key);
        EXPECT_STREQ(choice.ToString(), c.text) << c.name;
    }
}

// The common set uses short names but the same keys as the long lists. "Src Alpha" is 5 like
// "Source Alpha", and FromString maps "Inv Blend Factor" to 15, the fifteenth blend factor.
TEST(EnumerationItems, CommonBlendSelectsTheUsualAlphaBlend)
{
    CBKEnum source, destination, operation;
    AddCommonBlendItems(source, destination, operation);
    EXPECT_STREQ(source.ToString(), "Src Alpha");
    EXPECT_EQ(source.GetKey(), 5);
    EXPECT_STREQ(destination.ToString(), "Inv Src Alpha");
    EXPECT_EQ(destination.GetKey(), 6);
    EXPECT_STREQ(operation.ToString(), "Add");
    EXPECT_EQ(operation.GetKey(), 1);
    operation.FromString("Reverse Substract");
    EXPECT_EQ(operation.GetKey(), 3);
    destination.FromString("Inv Blend Factor");
    EXPECT_EQ(destination.GetKey(), 15);
}

}  // namespace
