#pragma once
// CBKComplexIndex: finds the application's complexes by name without scanning
// the list. Names compare in any letter case; several complexes may share a
// name ("__unused__"), and the index answers with the first or the last of
// them in list order. It also knows the smallest free "Complex n" number.
//
// Complexes tell their index when they are renamed; the host adds and
// removes them as its list changes.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bkcode/common/BKString.h"

namespace Brakko::DemoSys {

using Brakko::Data::CBKString;
class CBKComplex;

class CBKComplexIndex {
public:
    CBKComplexIndex() = default;
    ~CBKComplexIndex();
    CBKComplexIndex(const CBKComplexIndex&) = delete;
    CBKComplexIndex& operator=(const CBKComplexIndex&) = delete;

    // The complex comes after every complex indexed so far in list order.
    void Add(CBKComplex* complex);
    void Remove(CBKComplex* complex);
    // Called by the complex after its name changed from oldName.
    void Renamed(CBKComplex* complex, const CBKString& oldName);

    // First (last) in list order of the complexes with that name; null when none.
    CBKComplex* FindFirst(const CBKString& name) const;
    CBKComplex* FindLast(const CBKString& name) const;
    // "Complex %d" with the smallest number no complex carries.
    CBKString GetFreeName() const;

    // n when the name is exactly "Complex n" (any letter case, n >= 0
    // without leading zeros, within int), else -1.
    static long long ComplexNumber(const CBKString& name);

private:
    struct SEntry {
        std::uint64_t m_uOrder;
        CBKComplex* m_pComplex;
    };
    using Entries = std::vector<SEntry>;  // ascending list order

    static std::string Key(const CBKString& name);
    void Insert(CBKComplex* complex, const CBKString& name);
    void Erase(CBKComplex* complex, const CBKString& name);

    std::unordered_map<std::string, Entries> m_CByName;
    // "Complex n" numbers in use, with how many complexes carry each.
    std::map<long long, int> m_CNumbers;
    long long m_iSmallestFree = 0;
    std::uint64_t m_uNextOrder = 0;
};

}  // namespace Brakko::DemoSys
