/*
 * Checks CBKAny, the type-erased value holder. any_cast through a pointer returns the stored value
 * only for the stored type, with a top-level const on the request accepted. Any other type, an
 * empty holder or a null holder pointer throws CBKBad_Any_Cast. Copies hold their own value, and
 * typed objects hand out their underlying value type through GetValue.
 */
#include <gtest/gtest.h>

#include "Data/BKAny.h"
#include "Data/BKObject.h"
#include "Data/BKVectors.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"

using namespace Brakko::Data;

namespace {

TEST(Any, CastsOnlyToTheExactStoredType)
{
    CBKAny number(42);
    EXPECT_EQ(*any_cast<int>(&number), 42);
    EXPECT_EQ(*any_cast<const int>(&number), 42);
    EXPECT_THROW(any_cast<unsigned int>(&number), CBKBad_Any_Cast);
    EXPECT_THROW(any_cast<float>(&number), CBKBad_Any_Cast);
    EXPECT_THROW(any_cast<long>(&number), CBKBad_Any_Cast);

    int field = 7;
    CBKAny pointer(static_cast<const int*>(&field));
    EXPECT_EQ(*any_cast<const int*>(&pointer), &field);
    EXPECT_THROW(any_cast<int*>(&pointer), CBKBad_Any_Cast);  // const levels count

    CBKAny empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetType(), typeid(void));
    EXPECT_THROW(any_cast<int>(&empty), CBKBad_Any_Cast);
    // A null holder pointer throws as well rather than giving back null.
    EXPECT_THROW(any_cast<int>(static_cast<CBKAny*>(nullptr)), CBKBad_Any_Cast);
}

TEST(Any, CopiesAreIndependent)
{
    CBKAny source(molvar::Float3{1, 2, 3});
    CBKAny copy(source);
    any_cast<molvar::Float3>(&copy)->x = 9;
    EXPECT_EQ(any_cast<molvar::Float3>(&source)->x, 1);
    copy = CBKAny();
    EXPECT_TRUE(copy.IsEmpty());
    CBKAny fromEmpty(copy);
    EXPECT_TRUE(fromEmpty.IsEmpty());
}

TEST(Any, TypedValuesHandOutTheirValueType)
{
    CBKFloat volume(0.5f);
    CBKAny value = volume.GetValue();
    EXPECT_EQ(*any_cast<float>(&value), 0.5f);

    molvar::Color color(1, 0, 0, 1);
    value = color.GetValue();
    // Alpha sits in the top byte and red next, so full red at full alpha packs to 0xFFFF0000.
    EXPECT_EQ(*any_cast<unsigned int>(&value), 0xFFFF0000u);

    molvar::Vector2 position(3, 4);
    value = position.GetValue();
    EXPECT_EQ(any_cast<molvar::Float2>(&value)->y, 4);

    CBKString text("x");
    value = text.GetValue();
    // A CBKString's value is held as the placeholder type _, not as CBKString itself.
    EXPECT_NO_THROW(any_cast<_>(&value));
    EXPECT_THROW(any_cast<CBKString>(&value), CBKBad_Any_Cast);
}

}  // namespace
