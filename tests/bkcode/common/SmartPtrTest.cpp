/*
 * Tests CBKSmartPtr, a single-owner pointer. Copy construction and copy assignment move the object
 * to the target and leave the source null, so exactly one holder deletes it. Counted increments a
 * counter in its destructor, so each test can check how many deletions happened and when. The
 * cases cover assignment releasing the target's old object, self-assignment, raw-pointer
 * assignment, deletion as the created type through a base without a virtual destructor, and arrays
 * of these pointers that grow and remove elements.
 */
#include <gtest/gtest.h>

#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKSmartPtr.h"

using Brakko::Common::CBKSmartPtr;

namespace {

struct Counted {
    explicit Counted(int* deletions) : m_pDeletions(deletions) {}
    ~Counted() { ++*m_pDeletions; }
    int* m_pDeletions;
};

// Base has no virtual destructor on purpose: the holder must still delete the
// object as what it was created as.
struct Base {
    int* baseDeletions;
    ~Base() { ++*baseDeletions; }
};
struct Derived : Base {
    int* derivedDeletions;
    Derived(int* b, int* d) : Base{b}, derivedDeletions(d) {}
    ~Derived() { ++*derivedDeletions; }
};

}  // namespace

TEST(SmartPtr, CopyHandsTheObjectOnAndDeletesItOnce)
{
    int deletions = 0;
    {
        CBKSmartPtr<Counted> source(new Counted(&deletions));
        // raw is used only to compare addresses after ownership moves.
        Counted* raw = source.Get();
        {
            CBKSmartPtr<Counted> target;
            target = source;
            EXPECT_TRUE(source.IsNull());
            EXPECT_EQ(target.Get(), raw);

            CBKSmartPtr<Counted> copied(target);  // copy construction hands on too
            EXPECT_TRUE(target.IsNull());
            EXPECT_EQ(copied.Get(), raw);
            EXPECT_EQ(deletions, 0);
        }
        // Only copied owned the object, and it is destroyed at the end of the inner block.
        EXPECT_EQ(deletions, 1);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(SmartPtr, AssignmentReleasesWhatTheTargetOwned)
{
    int first = 0, second = 0;
    CBKSmartPtr<Counted> target(new Counted(&first));
    CBKSmartPtr<Counted> source(new Counted(&second));
    target = source;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Assigning nullptr deletes the owned object.
    target = nullptr;
    EXPECT_EQ(second, 1);
}

TEST(SmartPtr, SelfAssignmentKeepsTheObject)
{
    int deletions = 0;
    CBKSmartPtr<Counted> pointer(new Counted(&deletions));
    Counted* raw = pointer.Get();
    CBKSmartPtr<Counted>& alias = pointer;
    pointer = alias;
    EXPECT_EQ(pointer.Get(), raw);
    // Assigning the raw pointer it already owns must not delete that object first.
    pointer = raw;  // the object it already owns
    EXPECT_EQ(pointer.Get(), raw);
    EXPECT_EQ(deletions, 0);
    pointer.Reset();
    EXPECT_EQ(deletions, 1);
}

TEST(SmartPtr, RawAssignmentReplacesTheObject)
{
    int first = 0, second = 0;
    CBKSmartPtr<Counted> pointer(new Counted(&first));
    pointer = new Counted(&second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    pointer = static_cast<Counted*>(nullptr);
    EXPECT_TRUE(pointer.IsNull());
    EXPECT_EQ(second, 1);
}

TEST(SmartPtr, BasePointerDeletesTheDerivedObject)
{
    int baseDeletions = 0, derivedDeletions = 0;
    {
        CBKSmartPtr<Base> pointer(new Derived(&baseDeletions, &derivedDeletions));
        CBKSmartPtr<Base> other;
        // Ownership moves to other, which deletes the object through Base, and Derived's
        // destructor must still run.
        other = pointer;
    }
    EXPECT_EQ(derivedDeletions, 1);
    EXPECT_EQ(baseDeletions, 1);

    baseDeletions = derivedDeletions = 0;
    {
        CBKSmartPtr<Derived> derived(new Derived(&baseDeletions, &derivedDeletions));
        CBKSmartPtr<Base> base(derived);  // converting hand-over
        EXPECT_TRUE(derived.IsNull());
    }
    EXPECT_EQ(derivedDeletions, 1);
    EXPECT_EQ(baseDeletions, 1);
}

TEST(SmartPtr, ArrayOfSmartPointersHandsOwnershipAlongWhenGrowing)
{
    int deletions = 0;
    {
        // Fifty adds make the array grow, and each growth must carry ownership along, since a copy
        // hands it on and nulls the old slot. Removing index 10 deletes exactly that object, and
        // every remaining slot still owns one.
        Brakko::Data::CBKArray<CBKSmartPtr<Counted>> array;
        for (int i = 0; i < 50; ++i)
            array.Add(CBKSmartPtr<Counted>(new Counted(&deletions)));
        EXPECT_EQ(deletions, 0);
        array.RemoveAt(10);
        EXPECT_EQ(deletions, 1);
        for (size_t i = 0; i < array.GetSize(); ++i)
            EXPECT_FALSE(array[i].IsNull());
    }
    EXPECT_EQ(deletions, 50);
}
