/*
 * Fills the enumeration parameters that modifiers share from static key/name tables, one table per
 * kind of choice. Each Add function appends its whole table in order, and AddCommonBlendItems also
 * chooses a starting selection.
 */
#include "Modifier/Common/EnumerationItems.h"

namespace Brakko::DemoSys {

namespace {

struct SItem {
    int m_iKey;
    const char* m_szName;
};

// The array is taken by reference so that N is deduced and the loop covers every row. Items are
// appended in table order, and nothing already in the enumeration is removed.
template <size_t N>
void AddItems(Data::CBKEnum& choice, const SItem (&items)[N])
{
    for (const SItem& item : items)
        choice.AddItem(item.m_iKey, item.m_szName);
}

// These are the same keys as kCommonBlendFactors with longer names, so whichever naming an effect
// offers, a chosen item carries the same key.
const SItem kBlendFactors[] = {
    {1, "Zero"},
    {2, "One"},
    {3, "Source Color"},
    {4, "Inverse Source Color"},
    {5, "Source Alpha"},
    {6, "Inverse Source Alpha"},
    {7, "Destination Alpha"},
    {8, "Inverse Destination Alpha"},
    {9, "Destination Color"},
    {10, "Inverse Destination Color"},
    {11, "Source alpha saturated"},
    {12, "Both Source Alpha"},
    {13, "Both Inverse Source Alpha"},
    {14, "Blend Factor"},
    {15, "Inverse Blend Factor"},
};

const SItem kBlendOperations[] = {
    {1, "Add"}, {2, "Sub"}, {3, "Reverse Sub"}, {4, "Minimum"}, {5, "Maximum"},
};

const SItem kCommonBlendFactors[] = {
    {1, "Zero"},         {2, "One"},          {3, "Src Color"},     {4, "Inv Src Color"},
    {5, "Src Alpha"},    {6, "Inv Src Alpha"}, {7, "Dst Alpha"},     {8, "Inv Dst Alpha"},
    {9, "Dst Color"},    {10, "Inv Dst Color"}, {11, "Src Alpha Sat"}, {12, "Both Src Alpha"},
    {13, "Both Inv Src Alpha"}, {14, "Blend Factor"}, {15, "Inv Blend Factor"},
};

// In the order they are offered.
const SItem kCommonBlendOperations[] = {
    {1, "Add"}, {2, "Subtract"}, {4, "Minimum"}, {5, "Maximum"}, {3, "Reverse Substract"},
};

// This is the only table that starts at key 0, so a filter enumeration holding 0 shows "Disable".
const SItem kTextureFilters[] = {
    {0, "Disable"}, {1, "Point"}, {2, "Linear"}, {3, "Anisotropic"},
};

const SItem kAddressModes[] = {
    {1, "Wrap"}, {2, "Mirror"}, {3, "Clamp"}, {4, "Border"}, {5, "Mirror Once"},
};

}  // namespace

void AddBlendFactorItems(Data::CBKEnum& blend) { AddItems(blend, kBlendFactors); }

void AddBlendOperationItems(Data::CBKEnum& operation) { AddItems(operation, kBlendOperations); }

void AddCommonBlendItems(Data::CBKEnum& source, Data::CBKEnum& destination, Data::CBKEnum& operation)
{
    AddItems(source, kCommonBlendFactors);
    AddItems(destination, kCommonBlendFactors);
    AddItems(operation, kCommonBlendOperations);
    // The keys are set after filling so that each one names an item already present; source and
    // destination share one table but start on different keys.
    source.SetKey(5);
    destination.SetKey(6);
    operation.SetKey(1);
}

void AddTextureFilterItems(Data::CBKEnum& filter) { AddItems(filter, kTextureFilters); }

void AddAddressModeItems(Data::CBKEnum& address) { AddItems(address, kAddressModes); }

}  // namespace Brakko::DemoSys
