/*
 * Checks the typed value objects (CBKObject instantiations, vectors, colour, strings and CBKEnum)
 * through the IObject and IType interfaces. It covers type names, range text and the numeric flag,
 * FromString and ToString conversions with a round trip through a fresh object, and rejected text
 * that throws CBKException and leaves the value as it was. It also covers Equals, Assign and Clone
 * across matching and differing types. For CBKEnum it covers fixed items and items filled on
 * demand by a provider callback, and ThrownMessage turns a thrown exception into its message for
 * comparison.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Data/BKEnum.h"
#include "Data/BKObject.h"
#include "Data/BKVectors.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"

// A value type without a text form.
struct Opaque {
    int bits;
    bool operator==(const Opaque&) const = default;
};
namespace Brakko::Data {
// Gives Opaque a printed type name, declared inside Brakko::Data where the macro is used, so
// CBKObject<Opaque, Opaque> can be built below.
BK_DECLARE_TYPE_NAME(Opaque, "struct Opaque");
}

using namespace Brakko::Data;
using Brakko::Data::Exceptions::CBKException;

namespace {

// Returns the message of a thrown CBKException, or a sentinel text when nothing is thrown; other
// exception types propagate.
template <class F>
std::string ThrownMessage(F&& action)
{
    try {
        action();
    } catch (const CBKException& e) {
        return e.GetMessage();
    }
    return "(nothing thrown)";
}

// One class under test. range is the exact GetRange text expected, and numeric is the expected
// IsNumeric result.
struct TypeRow {
    std::unique_ptr<IObject> object;
    const char* typeName;
    const char* range;
    bool numeric;
};

// Float ranges print with seven significant digits. Color and Color-backed objects report an
// integer range yet are not numeric, and an enum without items has an empty range.
TEST(TypedValue, TypeNamesRangesAndCreatedObjects)
{
    TypeRow rows[] = {
        {std::make_unique<CBKBool>(), "class Brakko::Data::CBKObject<bool,bool>", "true,false", false},
        {std::make_unique<CBKByte>(), "class Brakko::Data::CBKObject<unsigned char,unsigned char>", "[0,255]", true},
        {std::make_unique<CBKWord>(), "class Brakko::Data::CBKObject<unsigned short,unsigned short>", "[0,65535]", true},
        {std::make_unique<CBKInt>(), "class Brakko::Data::CBKObject<int,int>", "[-2147483648,2147483647]", true},
        {std::make_unique<CBKUInt>(), "class Brakko::Data::CBKObject<unsigned int,unsigned int>", "[0,4294967295]", true},
        {std::make_unique<CBKFloat>(), "class Brakko::Data::CBKObject<float,float>", "[-3.402823e+38,3.402823e+38]", true},
        {std::make_unique<CBKInt64>(), "class Brakko::Data::CBKObject<__int64,__int64>",
         "[-9223372036854775808,9223372036854775807]", true},
        {std::make_unique<molvar::Color>(), "class molvar::Color", "[0,4294967295]", false},
        {std::make_unique<CBKObject<unsigned int, molvar::Color>>(),
         "class Brakko::Data::CBKObject<unsigned int,class molvar::Color>", "[0,4294967295]", false},
        {std::make_unique<molvar::Vector>(),
         "class Brakko::Data::CBKObject<struct D3DXVECTOR3,class molvar::Vector>", "<N/A>", false},
        {std::make_unique<molvar::Vector2>(),
         "class Brakko::Data::CBKObject<struct D3DXVECTOR2,class molvar::Vector2>", "<N/A>", false},
        {std::make_unique<molvar::Vector4>(),
         "class Brakko::Data::CBKObject<struct D3DXVECTOR4,class molvar::Vector4>", "<N/A>", false},
        {std::make_unique<CBKString>(), "class Brakko::Data::CBKString", "<N/A>", false},
        {std::make_unique<CBKFileName>(), "class Brakko::Data::CBKFileName", "<N/A>", false},
        {std::make_unique<CBKEditableString>(), "class Brakko::Data::CBKEditableString", "<N/A>", false},
        {std::make_unique<CBKNumericString>(), "class Brakko::Data::CBKNumericString", "<N/A>", false},
        {std::make_unique<CBKObject<_, _>>(),
         "class Brakko::Data::CBKObject<struct Brakko::Data::_,struct Brakko::Data::_>", "<N/A>", false},
        {std::make_unique<CBKEnum>(), "class Brakko::Data::CBKEnum", "", false},
    };
    for (TypeRow& row : rows) {
        SCOPED_TRACE(row.typeName);
        IType* type = row.object->GetType();
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type, row.object->GetType());  // one shared descriptor
        EXPECT_STREQ(type->GetName(), row.typeName);
        EXPECT_STREQ(type->GetTypeName(), row.typeName);
        EXPECT_STREQ(row.object->GetRange(), row.range);
        EXPECT_EQ(row.object->IsNumeric(), row.numeric);
        // Every class listed here reports a fixed set.
        EXPECT_TRUE(row.object->IsFixedSet());
        EXPECT_EQ(row.object->GetObject(), row.object.get());

        // CreateObject must yield an object whose type equals this descriptor, and Clone must
        // yield a descriptor equal to it and under the same name.
        std::unique_ptr<IObject> created(type->CreateObject());
        EXPECT_TRUE(type->Equals(created->GetType()));
        std::unique_ptr<IType> descriptor(type->Clone());
        EXPECT_TRUE(descriptor->Equals(type));
        EXPECT_STREQ(descriptor->GetName(), row.typeName);
    }
    // Distinct classes never share a descriptor identity.
    EXPECT_FALSE(CBKString().GetType()->Equals(CBKFileName().GetType()));
    EXPECT_FALSE(molvar::Color().GetType()->Equals(CBKUInt().GetType()));
}

struct TextRow {
    std::unique_ptr<IObject> object;
    const char* input;
    const char* output;
};

// Text is read leniently. Leading blanks are skipped and parsing stops at the first non-digit ("
// 12abc" gives 12), and narrow types keep the low bits (300 - 256 = 44, 65537 - 65536 = 1).
// Too-large int text clamps to 2147483647, and junk gives 0. Vectors read and print
// space-separated components.
TEST(TypedValue, TextRoundTrips)
{
    TextRow rows[] = {
        {std::make_unique<CBKBool>(), "TRUE", "true"},
        {std::make_unique<CBKBool>(), "False", "false"},
        {std::make_unique<CBKByte>(), "300", "44"},
        {std::make_unique<CBKByte>(), " 12abc", "12"},
        {std::make_unique<CBKWord>(), "65537", "1"},
        {std::make_unique<CBKInt>(), "abc", "0"},
        {std::make_unique<CBKInt>(), "-123", "-123"},
        {std::make_unique<CBKInt>(), "99999999999", "2147483647"},
        {std::make_unique<CBKUInt>(), "-1", "4294967295"},
        {std::make_unique<CBKInt64>(), "-9223372036854775808", "-9223372036854775808"},
        {std::make_unique<CBKFloat>(), "3", "3."},
        {std::make_unique<CBKFloat>(), "0.5", "0.5"},
        {std::make_unique<CBKFloat>(), "-1.25e-1", "-0.125"},
        {std::make_unique<CBKFloat>(), "junk", "0."},
        {std::make_unique<molvar::Color>(), "4278190335", "4278190335"},
        {std::make_unique<molvar::Vector>(), "1 2 3", "1. 2. 3."},
        {std::make_unique<molvar::Vector2>(), "0.25 -4", "0.25 -4."},
        {std::make_unique<molvar::Vector4>(), "1 2 3 4", "1. 2. 3. 4."},
        {std::make_unique<CBKObject<molvar::Float3, molvar::Vector>>(), "7 8 9", "7. 8. 9."},
        {std::make_unique<CBKString>(), "Any text, kept as is", "Any text, kept as is"},
        {std::make_unique<CBKFileName>(), "textures\\wall.jpg", "textures\\wall.jpg"},
    };
    for (TextRow& row : rows) {
        SCOPED_TRACE(std::string(row.object->GetType()->GetName()) + " <- " + row.input);
        row.object->FromString(row.input);
        EXPECT_STREQ(row.object->ToString(), row.output);
        // The printed text reads back to an equal value.
        std::unique_ptr<IObject> copy(row.object->GetType()->CreateObject());
        copy->FromString(row.object->ToString());
        EXPECT_TRUE(copy->Equals(row.object.get()));
    }
}

// Bool takes true and false in any case. Any other text throws and the earlier true stays.
TEST(TypedValue, RejectedTextKeepsTheValue)
{
    CBKBool flag;
    flag.FromString("true");
    EXPECT_EQ(ThrownMessage([&] { flag.FromString("yes"); }), "Conversion fault converting to bool!");
    EXPECT_TRUE(flag.Get());

    CBKObject<_, _> none;
    EXPECT_STREQ(none.ToString(), "<N/A>");
    EXPECT_EQ(ThrownMessage([&] { none.FromString("x"); }), "BKFromString failed. Type is not supported!");

    // A value type without a text form prints its address.
    CBKObject<Opaque, Opaque> other;
    // rfind at position 0 returning 0 means the text starts with "0x".
    EXPECT_EQ(std::string(other.ToString()).rfind("0x", 0), 0u);
    EXPECT_EQ(ThrownMessage([&] { other.FromString("1"); }), "BKFromString failed. Type is not supported!");
}

TEST(TypedValue, ColorPacksNormalisedComponents)
{
    molvar::Color color(2.0f, 1.0f, 0.0f, 1.0f);
    // In the text form red shows as 0xFF while green and alpha show as 0x7F. GetPacked instead
    // clamps red at 0xFF and keeps green and alpha at 0xFF.
    EXPECT_STREQ(color.ToString(), "2147450624");  // 0x7FFF7F00
    EXPECT_EQ(color.GetPacked(), 0xFFFFFF00u);     // out-of-range components saturate, never spill

    molvar::Color parsed;
    // 0x80 alpha is 128 / 255, and 0xFF and 0x00 give 1 and 0 for the colour channels.
    parsed.FromString("2164195583");  // 0x80FF00FF
    EXPECT_FLOAT_EQ(parsed.GetA(), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(parsed.GetR(), 1.0f);
    EXPECT_FLOAT_EQ(parsed.GetG(), 0.0f);
    EXPECT_FLOAT_EQ(parsed.GetB(), 1.0f);

    molvar::Color assigned;
    assigned.Assign(&parsed);
    EXPECT_TRUE(assigned.Equals(&parsed));
    EXPECT_FALSE(assigned.Equals(&color));
    // A null argument gives false. So does a CBKUInt, even though a colour packs to an unsigned
    // int.
    EXPECT_FALSE(assigned.Equals(nullptr));
    CBKUInt number(5);
    EXPECT_FALSE(assigned.Equals(&number));
}

// Equals needs the same class as well as the same value. Assign between instances of one class
// copies the value, while another class is converted through its text.
TEST(TypedValue, EqualsAssignAndClone)
{
    CBKInt a(5), b(5), c(6);
    CBKUInt u(5);
    EXPECT_TRUE(a.Equals(&b));
    EXPECT_FALSE(a.Equals(&c));
    EXPECT_FALSE(a.Equals(&u));  // same value, other type
    c.Assign(&a);
    EXPECT_EQ(c.Get(), 5);
    CBKFloat f;
    f.Assign(&a);  // another class goes through its text
    EXPECT_FLOAT_EQ(f.Get(), 5.0f);

    molvar::Vector v(1, 2, 3), w(1, 2, 3), x(1, 2, 4);
    EXPECT_TRUE(v.Equals(&w));
    EXPECT_FALSE(v.Equals(&x));
    v.z = 4;  // the component references reach the value
    EXPECT_TRUE(v.Equals(&x));

    CBKString s1("Camera"), s2("CAMERA"), s3("Light");
    CBKFileName file("Camera");
    // String comparison ignores case, but a CBKFileName never equals a CBKString with the same
    // text.
    EXPECT_TRUE(s1.Equals(&s2));
    EXPECT_FALSE(s1.Equals(&s3));  // the text counts
    EXPECT_FALSE(s1.Equals(&file));
    s3.Assign(&s1);
    EXPECT_STREQ(s3.c_str(), "Camera");
    s3.Assign(&a);
    EXPECT_STREQ(s3.c_str(), "5");

    CBKFloat volume(0.75f);
    volume.SetName("Volume");
    volume.SetRange("[0.0,1.0]");
    // Clone copies the value only: the clone has no name and keeps the type's default range rather
    // than "[0.0,1.0]".
    std::unique_ptr<IObject> clone(volume.Clone());
    EXPECT_TRUE(clone->Equals(&volume));
    EXPECT_EQ(clone->GetName(), nullptr);
    EXPECT_STREQ(clone->GetRange(), "[-3.402823e+38,3.402823e+38]");
    EXPECT_STREQ(volume.GetName(), "Volume");

    for (IObject* object : std::initializer_list<IObject*>{&v, &s1, &file}) {
        std::unique_ptr<IObject> copy(object->Clone());
        EXPECT_TRUE(copy->Equals(object)) << object->GetType()->GetName();
        EXPECT_STREQ(copy->ToString(), object->ToString());
    }
}

// An enum without items prints "<N/A>" with key -1. Names are matched case-insensitively, "<n/a>"
// leaves the key alone, and an unknown name throws and keeps the key.
TEST(Enum, ItemsNamesAndRange)
{
    CBKEnum mode;
    EXPECT_STREQ(mode.ToString(), "<N/A>");
    EXPECT_EQ(mode.GetKey(), -1);
    mode.AddItem(0, "Radial");
    EXPECT_EQ(mode.GetKey(), 0);  // the first item becomes current
    mode.AddItem(1, "Horizontal");
    EXPECT_STREQ(mode.GetRange(), "Radial,Horizontal");
    EXPECT_STREQ(mode.ToString(), "Radial");

    mode.FromString("horizontal");
    EXPECT_EQ(mode.GetKey(), 1);
    mode.FromString("<n/a>");
    EXPECT_EQ(mode.GetKey(), 1);
    EXPECT_EQ(ThrownMessage([&] { mode.FromString("Vertical"); }),
              "Couldn't create enum from string 'Vertical': unkown specifier");
    EXPECT_EQ(mode.GetKey(), 1);

    // The range text is built from the item names, so SetRange has no visible effect.
    mode.SetRange("ignored");
    mode.AddItem(1, "Sideways");  // renames, keeps the key
    EXPECT_STREQ(mode.GetRange(), "Radial,Sideways");
    // The value handed out is the int key of the current item.
    EXPECT_EQ(*any_cast<int>(&static_cast<const CBKAny&>(mode.GetValue())), 1);

    std::unique_ptr<IObject> copy(mode.Clone());
    EXPECT_TRUE(copy->Equals(&mode));
    CBKEnum other;
    other.AddItem(5, "Radial");
    other.AddItem(6, "Sideways");
    // Assign matches by item name, so "Sideways" maps to key 6 in other. Removing the current item
    // drops the text back to "<N/A>".
    other.Assign(&mode);  // by name
    EXPECT_EQ(other.GetKey(), 6);
    mode.RemoveItem(1);
    EXPECT_STREQ(mode.ToString(), "<N/A>");
}

// Provider callback: counts its calls through the int behind context and fills two items keyed 1
// and 2.
void FillTwoItems(void* context, CBKEnum::ItemMap& items)
{
    ++*static_cast<int*>(context);
    items[1] = "one";
    items[2] = "two";
}

// Built with false, the enum is not a fixed set. Its items come from the provider the first time
// the range is asked for, and later ToString calls reuse them.
TEST(Enum, DynamicItemsComeFromTheProvider)
{
    int calls = 0;
    CBKEnum dynamic(false);
    dynamic.SetItemProvider(&FillTwoItems, &calls);
    EXPECT_FALSE(dynamic.IsFixedSet());
    EXPECT_STREQ(dynamic.GetRange(), "one,two");
    EXPECT_EQ(calls, 1);
    dynamic.FromString("TWO");
    EXPECT_STREQ(dynamic.ToString(), "two");
    EXPECT_EQ(calls, 1);  // items present: no refill for ToString

    CBKEnum fixed;
    fixed.SetItemProvider(&FillTwoItems, &calls);
    EXPECT_STREQ(fixed.GetRange(), "");
    EXPECT_EQ(calls, 1);  // a fixed set never asks its provider
}

}  // namespace
