/*
 * Exercises the container templates against fixed expectations or standard-library models. It
 * covers the growable array with checked indexing and its inline-storage variant, the stack, the
 * AVL tree (checked for order and balance under random inserts and erases) and the map built on
 * it. ThrownMessage runs an action and returns the message of any CBKException, so each
 * out-of-range or underflow case is compared by its exact text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKStack.h"
#include "bkcode/common/BKString.h"

using Brakko::Data::CBKArray;
using Brakko::Data::CBKAVLTree;
using Brakko::Data::CBKMap;
using Brakko::Data::CBKStack;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

// When nothing is thrown a fixed marker comes back, so a missing exception fails the comparison
// rather than matching.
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

TEST(Array, InsertRemoveAndCheckedAccess)
{
    CBKArray<CBKString> names;
    names.Add("b");
    names.Insert(0, "a");
    names.Insert(2, "d");
    names.Insert(2, "c");
    ASSERT_EQ(names.GetSize(), 4u);
    EXPECT_STREQ(names[0].c_str(), "a");
    EXPECT_STREQ(names[3].c_str(), "d");
    names.RemoveAt(1);
    EXPECT_STREQ(names[1].c_str(), "c");
    names.Add(names[0]);  // an element of itself, while the array grows
    EXPECT_STREQ(names[3].c_str(), "a");

    EXPECT_EQ(ThrownMessage([&] { names[4]; }), "Index out of bounds");
    EXPECT_EQ(ThrownMessage([&] { names.RemoveAt(4); }), "Index out of bounds");
    // Insert accepts an index equal to the size, as Insert(2, ...) on two elements did above.
    // Index 6 is past the four elements, so it throws.
    EXPECT_EQ(ThrownMessage([&] { names.Insert(6, "x"); }), "Index out of bounds");

    // The copy must own separate storage: changing its first element leaves the original's "a" in
    // place.
    CBKArray<CBKString> copy(names);
    copy[0] = "changed";
    EXPECT_STREQ(names[0].c_str(), "a");
    names.RemoveAll();
    EXPECT_TRUE(names.IsEmpty());
    EXPECT_EQ(ThrownMessage([&] { names[0]; }), "Index out of bounds");
}

TEST(Array, InlineStorageSurvivesCopiesMovesAndSwaps)
{
    using Small = CBKArray<int, 4>;
    auto make = [](int count, int base) {
        Small array;
        for (int i = 0; i < count; ++i) array.Add(base + i);
        return array;
    };
    auto contents = [](const Small& array) { return std::vector<int>(array.begin(), array.end()); };
    // Small keeps up to four ints inline, so two elements stay inline and six force heap storage.
    // The loop swaps, moves and copies one array of each kind, in both orders.
    const std::vector<int> shortValues{0, 1}, longValues{100, 101, 102, 103, 104, 105};

    for (int shortFirst = 0; shortFirst < 2; ++shortFirst) {
        Small a = shortFirst ? make(2, 0) : make(6, 100);
        Small b = shortFirst ? make(6, 100) : make(2, 0);
        a.Swap(b);
        EXPECT_EQ(contents(shortFirst ? b : a), shortValues);
        EXPECT_EQ(contents(shortFirst ? a : b), longValues);
        Small moved(std::move(a));
        Small copied(moved);
        b = std::move(moved);
        EXPECT_EQ(contents(b), contents(copied));
        EXPECT_TRUE(moved.IsEmpty());
        moved.Add(7);  // a moved-from array is usable again
        EXPECT_EQ(contents(moved), std::vector<int>{7});
    }
    // Inserting an element of itself while spilling from inline to heap storage.
    Small spill = make(4, 10);
    // spill[3] is 13 and refers into the array itself while the fifth element forces the move to
    // the heap. AddRange then appends the array's own first five elements, 13 10 11 12 13, from
    // data that may move as it grows.
    spill.Insert(0, spill[3]);
    spill.AddRange(spill.GetData(), 5);
    EXPECT_EQ(contents(spill), (std::vector<int>{13, 10, 11, 12, 13, 13, 10, 11, 12, 13}));
}

TEST(Stack, LastPushedIsTopAndUnderflowThrows)
{
    CBKStack<CBKString> stack;
    stack.Push("first");
    stack.Push("second");
    EXPECT_STREQ(stack.Top().c_str(), "second");
    stack.Pop();
    EXPECT_STREQ(stack.Top().c_str(), "first");
    stack.Pop();
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(ThrownMessage([&] { stack.Pop(); }), "FATAL: A stack underflow occurred!");
    EXPECT_EQ(ThrownMessage([&] { stack.Top(); }), "FATAL: A stack underflow occurred!");
}

// Verifies order, parent links, balance states and AVL heights of a subtree;
// returns its height.
template <class Node>
int CheckSubtree(const Node* node, const Node* parent, int& count)
{
    if (!node) return 0;
    EXPECT_EQ(node->parent, parent);
    if (node->left) {
        EXPECT_LT(node->left->element, node->element);
    }
    if (node->right) {
        EXPECT_LT(node->element, node->right->element);
    }
    // count gathers the number of nodes visited, which the caller compares with the model's size.
    int left = CheckSubtree(node->left, node, count);
    int right = CheckSubtree(node->right, node, count);
    EXPECT_LE(std::abs(right - left), 1);
    EXPECT_EQ(int(node->balance), right - left + 1);  // 0 left higher, 1 even, 2 right higher
    ++count;
    return std::max(left, right) + 1;
}

TEST(AVLTree, StaysBalancedUnderRandomInsertsAndErases)
{
    CBKAVLTree<int> tree;
    std::set<int> model;
    // A fixed seed makes every run perform the same sequence of inserts and erases.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> value(0, 3000);
    for (int round = 0; round < 20000; ++round) {
        int v = value(random);
        // About two rounds in three insert and the rest erase. Values from 0 to 3000 make
        // duplicate inserts and erases of absent values both happen.
        if (random() % 3 != 0) {
            bool inserted = false;
            tree.Insert(v, &inserted);
            EXPECT_EQ(inserted, model.insert(v).second);
        } else {
            EXPECT_EQ(tree.Erase(v), model.erase(v) == 1);
        }
        // The full structure checks run only on every 1000th round, 20 times in all.
        if (round % 1000 == 999) {
            int count = 0;
            int height = CheckSubtree(tree.GetRoot(), decltype(tree.GetRoot())(nullptr), count);
            ASSERT_EQ(size_t(count), model.size());
            ASSERT_EQ(tree.GetSize(), model.size());
            // An AVL tree of n nodes is at most about 1.44 log2(n + 2) high.
            EXPECT_LE(height, int(1.45 * std::log2(double(count) + 2)) + 1);
            ASSERT_TRUE(std::equal(tree.begin(), tree.end(), model.begin(), model.end()));
        }
    }
    // Sorted insertion is the classic worst case for an unbalanced tree.
    CBKAVLTree<int> sorted;
    for (int i = 0; i < 4095; ++i) sorted.Insert(i);
    int count = 0;
    // 4095 is 2 to the 12th minus 1, the size of a perfect tree 12 levels high, and the sorted
    // inserts must produce exactly that height.
    EXPECT_EQ(CheckSubtree(sorted.GetRoot(), decltype(sorted.GetRoot())(nullptr), count), 12);
    // Erasing every even value removes 2048 of the 4095 keys and leaves the 2047 odd ones, whose
    // tree is checked again.
    for (int i = 0; i < 4095; i += 2) sorted.Erase(i);
    count = 0;
    CheckSubtree(sorted.GetRoot(), decltype(sorted.GetRoot())(nullptr), count);
    EXPECT_EQ(count, 2047);
}

TEST(Map, ExistingKeyKeepsValueAndElementsStayPut)
{
    CBKMap<int, CBKString> map;
    for (int i = 0; i < 100; ++i) map.Insert(i, CBKString("v%d", i));
    // Find returns a pointer to the stored value, and the rest of the test requires that pointer
    // to stay valid while every other key is erased.
    CBKString* fifty = map.Find(50);
    EXPECT_FALSE(map.Insert(50, "other"));
    EXPECT_STREQ(fifty->c_str(), "v50");
    // Erasing other keys (including inner nodes) must not move stored values.
    for (int i = 0; i < 100; ++i)
        if (i != 50) {
            EXPECT_TRUE(map.Erase(i));
        }
    EXPECT_EQ(map.Find(50), fifty);
    EXPECT_FALSE(map.Erase(7));

    CBKMap<int, CBKString> copy(map);
    copy[50] = "copy";
    EXPECT_STREQ(map.Lookup(50).c_str(), "v50");
    EXPECT_STREQ(copy[51].c_str(), "");  // index inserts a default value
    // Key 50 plus the key 51 just created by indexing.
    EXPECT_EQ(copy.GetSize(), 2u);
}

TEST(Map, FailedLookupNamesTheKey)
{
    CBKMap<CBKString, int> byName;
    byName.Insert("Known", 1);
    // A missing key throws with the key quoted in the message. String keys and integer keys both
    // appear, -12 with its sign.
    EXPECT_EQ(ThrownMessage([&] { byName.Lookup("Missing"); }), "BKMap: Error looking up key 'Missing'!");
    EXPECT_EQ(ThrownMessage([&] { byName.Lookup(CBKString("Absent")); }), "BKMap: Error looking up key 'Absent'!");
    CBKMap<int, int> byNumber;
    EXPECT_EQ(ThrownMessage([&] { byNumber.Lookup(-12); }), "BKMap: Error looking up key '-12'!");
}

}  // namespace
