/*
 * Keeps elements sorted in a height-balanced binary search tree whose nodes link to their parents,
 * so iteration walks in order without a stack and erasure relinks nodes instead of moving
 * elements. Each search step compares through BKThreeWay, which makes one call to the ordering's
 * static Compare when there is one and otherwise calls the ordering twice. Insertion and erasure
 * then climb the parent links to adjust balance factors, rotating wherever a factor reaches two.
 * CBKMap puts Pair elements in this tree and orders them with BKPairLess, which also lets a bare
 * key act as the search probe. A failed Lookup throws through a function defined out of line.
 */
#pragma once
// Ordered containers: CBKAVLTree<T, L> (a height-balanced search tree of unique
// elements) and CBKMap<K, V, L> (unique keys in ascending order), with the
// helpers Pair and Less. Every by-name table of the system is a CBKMap keyed
// by CBKString, whose ordering ignores letter case.

#include <concepts>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <type_traits>
#include <utility>

namespace Brakko::Common {

// Key and value of a map entry, with the key first so that the ordering reads it directly.
template <class K, class V>
struct Pair {
    K key;
    V value;

    Pair() = default;
    Pair(const K& k, const V& v) : key(k), value(v) {}
    Pair(K&& k, V&& v) : key(std::move(k)), value(std::move(v)) {}

    // Only keys are compared, so two pairs with equal keys and different values are equivalent.
    bool operator<(const Pair& other) const { return key < other.key; }
};

// Strict ordering by operator<. When both sides offer a three-way compare()
// the tree uses that instead, so a node costs one comparison, not two.
template <class T>
struct Less {
    // Takes two types, so a probe of another type compares against an element wherever operator<
    // between the two exists.
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return a < b; }

    template <class A, class B>
    static int Compare(const A& a, const B& b)
    {
        // Example: when a has compare(), Compare(a, b) is one call to a.compare(b); without
        // compare() on either side, a < b and then b < a are tried, which costs two comparisons on
        // equal values.
        if constexpr (requires { { a.compare(b) } -> std::convertible_to<int>; }) {
            return a.compare(b);
        } else if constexpr (requires { { b.compare(a) } -> std::convertible_to<int>; }) {
            // Only b offers compare(a), so its result is negated to keep the sign describing a
            // relative to b.
            return -b.compare(a);
        } else {
            if (a < b) return -1;
            if (b < a) return 1;
            return 0;
        }
    }
};

}  // namespace Brakko::Common

namespace Brakko::Data {

// Thrown from BKAVLTree.cpp: "BKMap: Error looking up key '<keyText>'!".
[[noreturn]] void BKThrowMapLookupFailed(const char* keyText);

namespace Detail {
// Negative, zero or positive as a orders before, equal to or after b. An ordering type with a
// static Compare is used in one call; any other is called as less(a, b) and then less(b, a).
template <class L, class A, class B>
inline int BKThreeWay(const L& less, const A& a, const B& b)
{
    if constexpr (requires { { L::Compare(a, b) } -> std::convertible_to<int>; }) {
        (void)less;
        return L::Compare(a, b);
    } else {
        if (less(a, b)) return -1;
        if (less(b, a)) return 1;
        return 0;
    }
}
}  // namespace Detail

// Owns every node: each is created with new on insertion and freed on erase, RemoveAll or
// destruction. Elements are unique under L, and pointers to elements stay valid until that element
// is erased.
template <class T, class L = Common::Less<T>>
class CBKAVLTree {
public:
    // Balance states of a node.
    enum : signed char { LeftHigh = 0, Even = 1, RightHigh = 2 };

    // The links come first: a descent reads them together with the key.
    struct _sNode {
        // Null only at the root; Next and both retrace loops climb through it.
        _sNode* parent;
        _sNode* left;
        _sNode* right;
        signed char balance;  // LeftHigh, Even or RightHigh between operations
        T element;
    };

    class const_iterator;
    // Forward in-order iterator; a null node is end(), so stepping past the largest element
    // reaches end().
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;
        iterator() = default;
        iterator(_sNode* node) : m_pNode(node) {}
        T& operator*() const { return m_pNode->element; }
        T* operator->() const { return &m_pNode->element; }
        // Precondition: the iterator is not end(), because Next reads the node.
        iterator& operator++() { m_pNode = Next(m_pNode); return *this; }
        iterator operator++(int) { iterator old = *this; ++*this; return old; }
        bool operator==(const iterator& other) const { return m_pNode == other.m_pNode; }
        _sNode* GetNode() const { return m_pNode; }
    private:
        _sNode* m_pNode = nullptr;
    };
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator() = default;
        const_iterator(const _sNode* node) : m_pNode(node) {}
        // Lets a mutable iterator be passed wherever a const one is expected.
        const_iterator(iterator it) : m_pNode(it.GetNode()) {}
        const T& operator*() const { return m_pNode->element; }
        const T* operator->() const { return &m_pNode->element; }
        const_iterator& operator++() { m_pNode = Next(m_pNode); return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++*this; return old; }
        bool operator==(const const_iterator& other) const { return m_pNode == other.m_pNode; }
    private:
        const _sNode* m_pNode = nullptr;
    };

    CBKAVLTree() = default;
    // Clones the node structure together with the stored balance bytes, so the copy has the same
    // shape and needs no rebalancing.
    CBKAVLTree(const CBKAVLTree& other) : m_CLess(other.m_CLess)
    {
        m_pRoot = CopySubtree(other.m_pRoot, nullptr);
        m_iCount = other.m_iCount;
    }
    // Takes the root and the count and leaves the source an empty tree that can still be used; the
    // ordering object is copied.
    CBKAVLTree(CBKAVLTree&& other) noexcept
        : m_CLess(other.m_CLess),
          m_pRoot(std::exchange(other.m_pRoot, nullptr)),
          m_iCount(std::exchange(other.m_iCount, 0)) {}
    // The copy is built first and then swapped in, so the old nodes are freed by the temporary's
    // destructor.
    CBKAVLTree& operator=(const CBKAVLTree& other)
    {
        if (this != &other) {
            CBKAVLTree copy(other);
            Swap(copy);
        }
        return *this;
    }
    CBKAVLTree& operator=(CBKAVLTree&& other) noexcept
    {
        if (this != &other) {
            CBKAVLTree moved(std::move(other));
            Swap(moved);
        }
        return *this;
    }
    // Virtual because CBKMap derives from this tree.
    virtual ~CBKAVLTree() { RemoveAll(); }

    // The ordering object is swapped too, so each tree keeps the ordering that built its shape.
    void Swap(CBKAVLTree& other) noexcept
    {
        std::swap(m_CLess, other.m_CLess);
        std::swap(m_pRoot, other.m_pRoot);
        std::swap(m_iCount, other.m_iCount);
    }

    size_t GetSize() const { return m_iCount; }
    size_t size() const { return m_iCount; }
    bool IsEmpty() const { return m_iCount == 0; }
    const _sNode* GetRoot() const { return m_pRoot; }

    // Inserts a copy unless an equal element exists. Returns the stored
    // element (the existing one, unchanged, when it was there already).
    T* Insert(const T& element, bool* inserted = nullptr)
    {
        // The element itself is the probe, so it is copied only after the descent has found no
        // equal element.
        return InsertWith(element, [&]() -> const T& { return element; }, inserted);
    }
    T* Insert(T&& element, bool* inserted = nullptr)
    {
        // The move happens inside make, after every comparison has finished reading element.
        return InsertWith(element, [&]() -> T&& { return std::move(element); }, inserted);
    }

    // Inserts make() when nothing compares equal to probe; make is called only then.
    template <class Probe, class Make>
    T* InsertWith(const Probe& probe, Make&& make, bool* inserted = nullptr)
    {
        // place points at the link to fill, so the new node is attached where the descent stopped,
        // without a second search.
        _sNode* parent = nullptr;
        _sNode** place = &m_pRoot;
        bool wentLeft = false;
        while (*place) {
            parent = *place;
            int order = Detail::BKThreeWay(m_CLess, probe, parent->element);
            if (order == 0) {
                if (inserted) *inserted = false;
                return &parent->element;
            }
            // wentLeft keeps the side of the last step, which tells the retrace which subtree of
            // parent grew.
            wentLeft = order < 0;
            place = wentLeft ? &parent->left : &parent->right;
        }
        // A new leaf starts with no children and a balanced factor; make() is called here only, on
        // a miss.
        _sNode* node = new _sNode{parent, nullptr, nullptr, Even, T(make())};
        *place = node;
        ++m_iCount;
        // The root has no parent and needs no retrace. Example: inserting 1, 2, 3 in that order
        // leaves node 1 at factor +2, and one left rotation makes 2 the root with both children
        // balanced.
        if (parent) RetraceAfterGrowth(parent, wentLeft);
        if (inserted) *inserted = true;
        return &node->element;
    }

    // probe may be any type the ordering compares with T, such as a bare key in CBKMap.
    template <class Probe>
    T* Find(const Probe& probe)
    {
        _sNode* node = FindNode(probe);
        return node ? &node->element : nullptr;
    }
    template <class Probe>
    const T* Find(const Probe& probe) const
    {
        const _sNode* node = FindNode(probe);
        return node ? &node->element : nullptr;
    }

    // Descends one level per comparison, so the cost is logarithmic in the size; returns null on a
    // miss.
    template <class Probe>
    _sNode* FindNode(const Probe& probe) const
    {
        _sNode* node = m_pRoot;
        while (node) {
            int order = Detail::BKThreeWay(m_CLess, probe, node->element);
            if (order == 0) return node;
            node = order < 0 ? node->left : node->right;
        }
        return nullptr;
    }

    // Returns false and changes nothing when no element equals probe.
    template <class Probe>
    bool Erase(const Probe& probe)
    {
        _sNode* node = FindNode(probe);
        if (!node) return false;
        EraseNode(node);
        return true;
    }

    // Frees every node, so every pointer or iterator into the tree becomes dangling.
    void RemoveAll()
    {
        DeleteSubtree(m_pRoot);
        m_pRoot = nullptr;
        m_iCount = 0;
    }

    // The leftmost node holds the smallest element; an empty tree yields null, which equals end().
    iterator begin() { return iterator(Leftmost(m_pRoot)); }
    iterator end() { return iterator(nullptr); }
    const_iterator begin() const { return const_iterator(Leftmost(m_pRoot)); }
    const_iterator end() const { return const_iterator(nullptr); }

protected:
    L m_CLess{};

private:
    // Maps the stored byte 0..2 to the height of the right subtree minus that of the left:
    // LeftHigh is -1, Even 0, RightHigh +1. SetFactor also stores ±2, briefly, just before
    // Rebalance.
    static int Factor(const _sNode* node) { return int(node->balance) - 1; }
    static void SetFactor(_sNode* node, int factor) { node->balance = static_cast<signed char>(factor + 1); }

    // Templated on the node type so the same walk serves const and mutable nodes.
    template <class N>
    static N* Leftmost(N* node)
    {
        if (node)
            while (node->left) node = node->left;
        return node;
    }
    // Without a right subtree it climbs while arriving from a right child; the first ancestor
    // reached from its left side is the successor, and null follows the largest element.
    template <class N>
    static N* Next(N* node)
    {
        if (node->right) return Leftmost(node->right);
        N* parent = node->parent;
        while (parent && node == parent->right) {
            node = parent;
            parent = parent->parent;
        }
        return parent;
    }

    // Hangs newChild where oldChild was under parent, or at the root when parent is null, and
    // repoints newChild's parent; oldChild's own links stay as they were.
    void ReplaceChild(_sNode* parent, _sNode* oldChild, _sNode* newChild)
    {
        if (!parent)
            m_pRoot = newChild;
        else if (parent->left == oldChild)
            parent->left = newChild;
        else
            parent->right = newChild;
        if (newChild) newChild->parent = parent;
    }

    // x's right child z becomes the subtree root, x becomes z's left child and z's old left
    // subtree moves under x's right side. Returns z.
    _sNode* RotateLeft(_sNode* x)
    {
        _sNode* z = x->right;
        ReplaceChild(x->parent, x, z);
        x->right = z->left;
        if (z->left) z->left->parent = x;
        z->left = x;
        x->parent = z;
        int fx = Factor(x), fz = Factor(z);
        // New factors are computed from the old ones alone, without stored heights. Example: x at
        // +2 and z at +1 give nx = 2-1-1 = 0 and nz = 1-1+0 = 0; with z at 0 they give nx = +1 and
        // nz = -1, and the subtree keeps its height.
        int nx = fx - 1 - (fz > 0 ? fz : 0);
        int nz = fz - 1 + (nx < 0 ? nx : 0);
        SetFactor(x, nx);
        SetFactor(z, nz);
        return z;
    }
    // Mirror of RotateLeft. Example: x at -2 and z at -1 give nx = -2+1+1 = 0 and nz = -1+1+0 = 0.
    _sNode* RotateRight(_sNode* x)
    {
        _sNode* z = x->left;
        ReplaceChild(x->parent, x, z);
        x->left = z->right;
        if (z->right) z->right->parent = x;
        z->right = x;
        x->parent = z;
        int fx = Factor(x), fz = Factor(z);
        int nx = fx + 1 - (fz < 0 ? fz : 0);
        int nz = fz + 1 + (nx > 0 ? nx : 0);
        SetFactor(x, nx);
        SetFactor(z, nz);
        return z;
    }
    // Restores the balance of a node whose factor reached -2 or +2; returns
    // the subtree's new root.
    _sNode* Rebalance(_sNode* node)
    {
        // Left-heavy: when the left child leans right, rotating it left first turns the case into
        // one that a single right rotation finishes.
        if (Factor(node) < 0) {
            if (Factor(node->left) > 0) RotateLeft(node->left);
            return RotateRight(node);
        }
        // Right-heavy, the mirror case: a right child that leans left is rotated right first.
        if (Factor(node->right) < 0) RotateRight(node->right);
        return RotateLeft(node);
    }

    // Walks up from the parent of the subtree that grew, moving each factor one step toward the
    // grown side.
    void RetraceAfterGrowth(_sNode* node, bool leftGrew)
    {
        while (node) {
            int factor = Factor(node) + (leftGrew ? -1 : 1);
            // The shorter side caught up, so this subtree's height is unchanged and no ancestor
            // needs any change.
            if (factor == 0) {
                SetFactor(node, 0);
                return;
            }
            if (factor == 2 || factor == -2) {
                SetFactor(node, factor);
                Rebalance(node);  // an insertion is absorbed by one (double) rotation
                return;
            }
            // Factor ±1 means this subtree grew by one level, so the growth passes to the parent
            // on node's side.
            SetFactor(node, factor);
            _sNode* parent = node->parent;
            if (parent) leftGrew = parent->left == node;
            node = parent;
        }
    }

    // Walks up from the node whose subtree on the leftShrank side lost one level.
    void RetraceAfterShrink(_sNode* node, bool leftShrank)
    {
        while (node) {
            int factor = Factor(node) + (leftShrank ? 1 : -1);
            // The node was balanced before, so its height stays the same and the climb stops.
            if (factor == 1 || factor == -1) {
                SetFactor(node, factor);
                return;  // height unchanged
            }
            _sNode* top = node;
            // The taller side shrank, so the height dropped by one and the climb goes on.
            if (factor == 0) {
                SetFactor(node, 0);
            } else {
                SetFactor(node, factor);
                // The taller child is read before rotating: when it was balanced, a single
                // rotation leaves the subtree as tall as before, so the climb stops.
                _sNode* sibling = factor < 0 ? node->left : node->right;
                bool siblingEven = Factor(sibling) == 0;
                top = Rebalance(node);
                if (siblingEven) return;  // the rotated subtree kept its height
            }
            // The climb goes on from top, the subtree root after any rotation, since node itself
            // may have moved down.
            _sNode* parent = top->parent;
            if (parent) leftShrank = parent->left == top;
            node = parent;
        }
    }

    void EraseNode(_sNode* node)
    {
        if (node->left && node->right) {
            // Put the in-order successor in the node's place, relinking nodes
            // so that pointers to other elements stay valid.
            _sNode* successor = Leftmost(node->right);
            _sNode* retraceFrom;
            bool leftShrank;
            // The successor is node's right child: it moves up with its right subtree, which is
            // one level shorter than node's right subtree was, so the retrace starts at the
            // successor on its right side.
            if (successor->parent == node) {
                retraceFrom = successor;
                leftShrank = false;
            } else {
                // Otherwise the successor's parent takes the successor's right subtree as its left
                // child, so that left side shrank by one; the successor then adopts node's right
                // subtree.
                retraceFrom = successor->parent;
                leftShrank = true;
                retraceFrom->left = successor->right;
                if (successor->right) successor->right->parent = retraceFrom;
                successor->right = node->right;
                node->right->parent = successor;
            }
            successor->left = node->left;
            node->left->parent = successor;
            // The successor now has node's children in node's place, so it starts from node's
            // factor before the retrace adjusts it.
            successor->balance = node->balance;
            ReplaceChild(node->parent, node, successor);
            RetraceAfterShrink(retraceFrom, leftShrank);
        } else {
            // At most one child: that child takes node's place, and the parent's side that held
            // node shrank.
            _sNode* child = node->left ? node->left : node->right;
            _sNode* parent = node->parent;
            bool wasLeft = parent && parent->left == node;
            ReplaceChild(parent, node, child);
            if (parent) RetraceAfterShrink(parent, wasLeft);
        }
        // Freed only after every link to the node is gone; the count drops after the retrace.
        delete node;
        --m_iCount;
    }

    // Recursive preorder copy; each new node is given the parent passed in.
    static _sNode* CopySubtree(const _sNode* source, _sNode* parent)
    {
        if (!source) return nullptr;
        _sNode* node = new _sNode{parent, nullptr, nullptr, source->balance, source->element};
        node->left = CopySubtree(source->left, node);
        node->right = CopySubtree(source->right, node);
        return node;
    }
    static void DeleteSubtree(_sNode* node)
    {
        // Depth is logarithmic, so recursion is bounded.
        if (!node) return;
        DeleteSubtree(node->left);
        DeleteSubtree(node->right);
        delete node;
    }

    _sNode* m_pRoot = nullptr;
    // Kept by InsertWith, EraseNode and RemoveAll, so GetSize needs no walk.
    size_t m_iCount = 0;
};

namespace Detail {
// Orders map pairs by key alone, and pairs against bare keys for lookups.
template <class K, class V, class L>
struct BKPairLess {
    using PairType = Common::Pair<K, V>;
    L less{};

    // Pairs are compared by key alone; the mixed overloads let a bare key be compared with a
    // stored pair.
    bool operator()(const PairType& a, const PairType& b) const { return less(a.key, b.key); }
    template <class Key>
    bool operator()(const Key& a, const PairType& b) const { return less(a, b.key); }
    template <class Key>
    bool operator()(const PairType& a, const Key& b) const { return less(a.key, b); }

    // Projects each side to its key, so a pair and a bare key compare in one three-way call;
    // BKThreeWay therefore uses this rather than the two-call operator().
    template <class A, class B>
    static int Compare(const A& a, const B& b)
    {
        return Detail::BKThreeWay(L{}, KeyOf(a), KeyOf(b));
    }
    // A pair yields its key, and any other argument is taken to be a key already.
    static const K& KeyOf(const PairType& p) { return p.key; }
    template <class Key>
    static const Key& KeyOf(const Key& k) { return k; }
};

// The text of a key for error messages.
template <class Key>
inline const char* BKKeyText(const Key& key, char* buffer, size_t size)
{
    // Cases are tried in order: c_str(), conversion to const char*, integers and enums, floating
    // point, then pointers; anything else prints "?". Only the formatting cases write into buffer.
    if constexpr (requires { { key.c_str() } -> std::convertible_to<const char*>; }) {
        return key.c_str();
    } else if constexpr (std::is_convertible_v<Key, const char*>) {
        const char* text = key;
        // A null C string is shown as "<NULL>".
        return text ? text : "<NULL>";
    } else if constexpr (std::is_integral_v<Key> || std::is_enum_v<Key>) {
        // Signed and unsigned keys are printed with separate formats, so -5 shows as "-5" and
        // large unsigned values keep their digits.
        if constexpr (std::is_signed_v<Key>)
            std::snprintf(buffer, size, "%lld", static_cast<long long>(key));
        else
            std::snprintf(buffer, size, "%llu", static_cast<unsigned long long>(key));
        return buffer;
    } else if constexpr (std::is_floating_point_v<Key>) {
        std::snprintf(buffer, size, "%g", static_cast<double>(key));
        return buffer;
    } else if constexpr (std::is_pointer_v<Key>) {
        std::snprintf(buffer, size, "%p", static_cast<const void*>(key));
        return buffer;
    } else {
        return "?";
    }
}
}  // namespace Detail

// Stores Pair<K, V> in the tree ordered by key. A value may be changed in place, but a key must
// not be changed, because the tree's order depends on it.
template <class K, class V, class L = Common::Less<K>>
class CBKMap : public CBKAVLTree<Common::Pair<K, V>, Detail::BKPairLess<K, V, L>> {
    using Base = CBKAVLTree<Common::Pair<K, V>, Detail::BKPairLess<K, V, L>>;

public:
    using PairType = Common::Pair<K, V>;

    // Returns false (and leaves the stored value alone) when the key exists.
    bool Insert(const K& key, const V& value)
    {
        // The pair is built only when the key is absent; the returned element pointer is discarded
        // and only the flag is kept.
        bool inserted = false;
        Base::InsertWith(key, [&] { return PairType(key, value); }, &inserted);
        return inserted;
    }

    // key may be of another type that L compares with K; returns a pointer to the stored value, or
    // null on a miss.
    template <class Key>
    V* Find(const Key& key)
    {
        PairType* pair = Base::Find(key);
        return pair ? &pair->value : nullptr;
    }
    template <class Key>
    const V* Find(const Key& key) const
    {
        const PairType* pair = Base::Find(key);
        return pair ? &pair->value : nullptr;
    }
    template <class Key>
    bool Contains(const Key& key) const { return Base::Find(key) != nullptr; }

    // Inserts a default value when the key is absent.
    V& operator[](const K& key)
    {
        // Example: on an empty map, m[k] stores (k, V()) and returns that value; later calls
        // return the same value. Nodes are never moved, so a value reference stays valid while
        // other keys are inserted or erased.
        return Base::InsertWith(key, [&] { return PairType(key, V()); })->value;
    }

    // A lookup that must succeed: throws "BKMap: Error looking up key '%s'!".
    template <class Key>
    const V& Lookup(const Key& key) const
    {
        const PairType* pair = Base::Find(key);
        if (!pair) {
            // 64 bytes hold any formatted number or pointer; text keys are passed on without
            // copying.
            char buffer[64];
            BKThrowMapLookupFailed(Detail::BKKeyText(key, buffer, sizeof buffer));
        }
        return pair->value;
    }
    template <class Key>
    V& Lookup(const Key& key)
    {
        // Reuses the const lookup; the const_cast only removes the constness that the static_cast
        // added to this non-const map.
        return const_cast<V&>(static_cast<const CBKMap*>(this)->Lookup(key));
    }

    // Erases by key, which may be of another type the ordering accepts; returns false when the key
    // is absent.
    template <class Key>
    bool Erase(const Key& key) { return Base::Erase(key); }
};

}  // namespace Brakko::Data
