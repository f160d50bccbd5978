#pragma once
// The item lists that modifiers' blend, filter and address parameters share.
// Keys are the graphics device's own values (blend factors, blend
// operations, texture filters, texture address modes), so a chosen key goes
// to the device unchanged.

#include "Data/BKEnum.h"

namespace Brakko::DemoSys {

// "Zero", "One", "Source Color", ... "Inverse Blend Factor" (1 to 15), as the
// billboards and overlays name them.
void AddBlendFactorItems(Data::CBKEnum& blend);
// "Add", "Sub", "Reverse Sub", "Minimum", "Maximum" (1 to 5).
void AddBlendOperationItems(Data::CBKEnum& operation);
// The short names most effects use ("Src Alpha", "Inv Src Alpha", ...) for
// both factors and the operation, with the usual alpha blend selected:
// source "Src Alpha" (5), destination "Inv Src Alpha" (6), operation "Add" (1).
void AddCommonBlendItems(Data::CBKEnum& source, Data::CBKEnum& destination, Data::CBKEnum& operation);
// "Disable", "Point", "Linear", "Anisotropic" (0 to 3).
void AddTextureFilterItems(Data::CBKEnum& filter);
// "Wrap", "Mirror", "Clamp", "Border", "Mirror Once" (1 to 5).
void AddAddressModeItems(Data::CBKEnum& address);

}  // namespace Brakko::DemoSys
