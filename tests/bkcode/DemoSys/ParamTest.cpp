// Parameter blocks: depth-first lookup, the two description forms, the
// parameter container as a typed value, change call-backs.
#include <gtest/gtest.h>

#include "DemoSysTestSupport.h"
#include "bkcode/common/BKException.h"

namespace DemoSysTest {
namespace {

using Brakko::Data::CBKParamContainer;
using Brakko::Data::Exceptions::CBKException;

// Top level: "Dup"(gizmo G first), gizmo G { "Inner", "Dup", gizmo H { "Deep" } },
// "dup", container "Cont" { "Listed", gizmo K { "Hidden" } }.
struct LookupFixture {
    // The values named by the params; their addresses are what GetObj is expected to return.
    CBKInt inner, dupInGizmo, deep, dupTop, listed, hidden;
    CBKParamContainer container;
    CBKParamBlock block;
    // The destructor deletes listedParam and k but not g or h, which are handed to Append.
    CBKGizmo* g = new CBKGizmo("G");
    CBKGizmo* h = new CBKGizmo("H");
    CBKGizmo* k = new CBKGizmo("K");
    CBKParam* listedParam = new CBKParam(&listed, "Listed");

    // g is appended to the block before the top-level "dup" is added, so a depth-first search
    // meets G's "Dup" first.
    LookupFixture()
    {
        g->AddParam(&inner, "Inner");
        g->AddParam(&dupInGizmo, "Dup");
        h->AddParam(&deep, "Deep");
        g->Append(h);
        block.Append(g);
        block.AddParam(&dupTop, "dup");
        k->AddParam(&hidden, "Hidden");
        container.Add(listedParam);
        container.Add(k);
        block.AddParam(&container, "Cont");
    }
    ~LookupFixture()
    {
        delete listedParam;
        delete k;
    }
};

// Matching ignores case: "DUP", "inner", "g" and "cont" each find an entry spelled differently.
TEST(ParamBlock, GetByNameFindsTheFirstMatchDepthFirst)
{
    LookupFixture f;
    struct Case {
        const char* name;
        Brakko::Data::IObject* expected;
    };
    const Case cases[] = {
        {"DUP", &f.dupInGizmo},        // inside the gizmo, which comes before the top-level one
        {"inner", &f.inner},
        {"g", static_cast<Brakko::Data::CBKObject<Brakko::Data::_, CBKGizmo>*>(f.g)},  // the gizmo itself
        {"Deep", &f.deep},             // two gizmos down
        {"Listed", &f.listed},         // one level into a container
        {"cont", &f.container},
    };
    for (const Case& c : cases) {
        // With false, a name that is not found gives null rather than an exception.
        CBKParam* hit = f.block.GetByName(c.name, false);
        ASSERT_NE(hit, nullptr) << c.name;
        EXPECT_EQ(hit->GetObj(), c.expected) << c.name;
    }
    // A container lists one level only: blocks inside it are not searched.
    EXPECT_EQ(f.block.GetByName("Hidden", false), nullptr);
}

TEST(ParamBlock, MissingNameIsNullOrNamedInTheException)
{
    LookupFixture f;
    EXPECT_EQ(f.block.GetByName("nothing", false), nullptr);
    try {
        f.block.GetByName("nothing", true);
        FAIL() << "no exception";
    } catch (const CBKException& e) {
        // The message names the method and quotes the name that was asked for.
        EXPECT_STREQ(e.GetMessage(), "CBKParamBlock::GetByName failed: Could not find object with name 'nothing'!");
    }
    // An animatable with no params throws both for a name lookup and for index 0.
    CBKAnimatable animatable;
    EXPECT_THROW(animatable.GetParamByName("x"), CBKException);
    EXPECT_THROW(animatable.GetParam(0), CBKException);
}

// Each record reads name;type;value;FIXEDSET or NONFIXEDSET;range;. For example, curtl holds 0 and
// its range is the full int span, while a gizmo shows <N/A> for both value and range.
TEST(ParamBlock, DescriptionsOfBlockAndContainer)
{
    CBKInt curtl;
    Brakko::Data::CBKBool flag;
    CBKParamContainer container;
    CBKParamBlock block;
    auto* outer = new CBKGizmo("Outer");
    auto* inner = new CBKGizmo("Inner");
    inner->AddParam(&flag, "Flag");
    outer->Append(inner);
    block.AddParam(&curtl, "curtl");
    block.Append(outer);
    block.AddParam(&container, "List");

    const std::string intRecord = "curtl;class Brakko::Data::CBKObject<int,int>;0;FIXEDSET;[-2147483648,2147483647];";
    const std::string gizmoType =
        "class Brakko::Data::CBKObject<struct Brakko::Data::_,class Brakko::DemoSys::CBKGizmo>";
    const std::string flagRecord = "Flag;class Brakko::Data::CBKObject<bool,bool>;false;FIXEDSET;true,false;";
    // Nested blocks to any depth; a container's range is replaced by "<N/A>;".
    EXPECT_EQ(std::string(block.Describe().c_str()),
              intRecord + "Outer;" + gizmoType + ";<N/A>;FIXEDSET;<N/A>;" + "Inner;" + gizmoType +
                  ";<N/A>;FIXEDSET;<N/A>;" + flagRecord +
                  "List;class Brakko::Data::CBKParamContainer;;NONFIXEDSET;<N/A>;");

    // The container's own description goes one level into blocks.
    CBKParamContainer listing;
    // Get(0) is the curtl param, so the listing holds that param and the Outer gizmo.
    listing.Add(block.Get(0));
    listing.Add(outer);
    // Outer's record is followed by that of its child Inner, but Inner's own Flag record is left
    // out.
    EXPECT_EQ(std::string(listing.GetRange()),
              intRecord + "Outer;" + gizmoType + ";<N/A>;FIXEDSET;<N/A>;" + "Inner;" + gizmoType +
                  ";<N/A>;FIXEDSET;<N/A>;");
    // Rebuilt, not appended, on every call.
    EXPECT_EQ(std::string(listing.GetRange()).size(), std::string(listing.GetRange()).size());
}

TEST(ParamContainer, TypedValueOperations)
{
    CBKInt a;
    CBKParam param(&a, "a");
    CBKParamContainer container;
    container.Add(&param);
    container.SetName("List");

    // An empty value text, matching the empty value field of the "List" record that Describe
    // writes.
    EXPECT_STREQ(container.ToString(), "");
    EXPECT_FALSE(container.IsNumeric());
    EXPECT_FALSE(container.IsFixedSet());
    EXPECT_EQ(container.GetObject(), &container);
    EXPECT_STREQ(container.GetType()->GetName(), "class Brakko::Data::CBKParamContainer");
    try {
        container.FromString("x");
        FAIL();
    } catch (const CBKException& e) {
        EXPECT_STREQ(e.GetMessage(), "Not supported!");
    }
    // SetRange is refused, like FromString.
    EXPECT_THROW(container.SetRange("x"), CBKException);
    try {
        // Assigning from an int value fails, while assigning from another container works (see
        // below) and copies its list and name.
        container.Assign(&a);
        FAIL();
    } catch (const CBKException& e) {
        EXPECT_STREQ(e.GetMessage(), "Assign failed!");
    }

    // The clone equals the original and keeps its name.
    std::unique_ptr<Brakko::Data::IObject> clone(container.Clone());
    EXPECT_TRUE(container.Equals(clone.get()));
    EXPECT_STREQ(clone->GetName(), "List");
    CBKParamContainer other;
    // An empty container does not equal one that holds a param.
    EXPECT_FALSE(container.Equals(&other));
    other.Assign(&container);
    EXPECT_TRUE(other.Equals(&container));
    EXPECT_STREQ(other.GetName(), "List");
    // The value is an any holding the ParamList; its first element is the param that was added.
    auto value = container.GetValue();
    EXPECT_EQ((*Brakko::Data::any_cast<CBKParamContainer::ParamList>(&value))[0], &param);
}

TEST(Param, NameLivesInTheValueAndSettingRunsTheCallback)
{
    struct Owner {
        int changes = 0;
        void Changed() { ++changes; }
    } owner;
    Brakko::Data::CBKBool value;
    // The method pointer becomes the change call-back, run on the owner each time the value is
    // set.
    CBKParam param(&value, "Enabled",
                   Brakko::Common::CBKSmartPtr<Brakko::Common::IMethodPtr>(
                       new Brakko::Common::CBKMethodPtr<Owner>(&owner, &Owner::Changed)));
    // The name passed to the param is stored on the value itself.
    EXPECT_STREQ(value.GetName(), "Enabled");
    EXPECT_STREQ(param.GetName(), "Enabled");
    // Upper-case "TRUE" is accepted as true.
    param.SetFromString("TRUE");
    EXPECT_TRUE(value.Get());
    EXPECT_EQ(owner.changes, 1);
    // Bad text: the value stays and the call-back does not run.
    EXPECT_THROW(param.SetFromString("maybe"), CBKException);
    EXPECT_TRUE(value.Get());
    EXPECT_EQ(owner.changes, 1);
}

}  // namespace
}  // namespace DemoSysTest
