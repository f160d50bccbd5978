// CreateAlphaMap: a texture whose colour comes from a diffuse texture (or a
// given colour) and whose alpha comes from a second image, for material
// layers with alpha maps.
#pragma once

#include "platform/gfx/GfxTypes.h"

namespace molvar {

class ITexture;

// The merged texture, named alpha name + diffuse name + "_AUTOGENALPHA" and
// registered with the texture manager; asked again, the registered one is
// returned. The result has the diffuse's size (the alpha's without one); each
// texel takes its alpha sample at column truncate(x * alpha width / diffuse
// width), in single precision and clamped to the last column, rows alike.
//
// A sample is the byte of a one-byte alpha image (A8, L8), else the average
// of the texel's red, green and blue. Colour and alpha of a texel:
//   - diffuse given: the diffuse texel's colour, alpha = sample;
//   - diffuse and alpha the same texture: `color`'s red, green and blue,
//     alpha = sample;
//   - no diffuse (or its file is missing): black for a one-byte alpha image,
//     else the alpha texel's own colour; alpha = 255 - sample.
// Sources may be 32-bit, one-byte or DXT images; textures the merge had to
// load are unloaded afterwards, those loaded before stay loaded.
// Throws CBKException for a missing alpha image, another format, or a
// surface that cannot be reached or locked.
ITexture* CreateAlphaMap(ITexture* diffuse, ITexture* alpha, const fendrel::gfx::ColorValue& color);

}  // namespace molvar
