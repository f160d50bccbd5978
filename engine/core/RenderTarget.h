#pragma once
// RenderTarget: a named off-screen drawing surface with its own clear colour.
//
// It holds a render-target slot of the Core (GetSlot(), -1 when the Core
// could give none, e.g. without a device) and registers a RenderTexture
// with the texture manager under its name, so that materials and effects
// find what was drawn into it by that name. The name must be unique among
// the texture manager's resources: when the name asked for is taken, the
// target takes it followed by 2, 3, ... ("rt", "rt2", "rt3") and says so in
// the info log. Without a slot the name asked for is kept.
//
// A public target can be found by name through PublicRenderTargets: it joins
// the registry as the last step of its construction and leaves it in its
// destructor, so the registry never lists a half-built or dead target.
// Likewise a target destroyed while on the render-target stack leaves it
// (see RenderTargetStack::Remove).
//
// Main thread only, like the Core. Typed modifier data
// ("class molvar::RenderTarget").

#include <cstdint>

#include "Data/BKObject.h"
#include "bkcode/common/BKString.h"

namespace molvar {

class RenderTexture;

class RenderTarget {
public:
    // The clear colour of a new target is the Core's clear colour.
    RenderTarget(const char* name, unsigned int width, unsigned int height, bool withDepth, bool isPublic);
    virtual ~RenderTarget();

    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    const Brakko::Data::CBKString& GetName() const { return m_CName; }
    unsigned int GetWidth() const { return m_uWidth; }
    unsigned int GetHeight() const { return m_uHeight; }
    bool HasDepth() const { return m_bWithDepth; }
    bool IsPublic() const { return m_bPublic; }
    // Index in the Core's render-target slot table; -1 while no slot is held.
    int GetSlot() const { return m_iSlot; }

    // 32-bit ARGB, used when the target is cleared.
    std::uint32_t GetClearColor() const { return m_uClearColor; }
    void SetClearColor(std::uint32_t argb) { m_uClearColor = argb; }

    // Makes the target current, cleared to its own clear colour when asked
    // (the Core's clear colour is left as it was). Without a slot throws
    // CBKException "[molvar][rendertarget]: Rendertarget not initalized. Not set.".
    void Set(bool clear);
    // The texture drawn into, registered under the target's name; null
    // without a slot.
    RenderTexture* GetTexture() const;

    // Re-creates the target at the new size (nothing when it is unchanged).
    void Resize(unsigned int width, unsigned int height);
    void SetDepth(bool withDepth);

private:
    // Releases what is held and creates the target again; returns the name
    // it got.
    const Brakko::Data::CBKString& Create(const char* name, unsigned int width, unsigned int height, bool withDepth);
    // Frees the slot and removes the render texture from the texture manager.
    void Release();

    Brakko::Data::CBKString m_CName;
    int m_iSlot = -1;
    unsigned int m_uWidth = 0;
    unsigned int m_uHeight = 0;
    std::uint32_t m_uClearColor = 0;
    bool m_bWithDepth = false;
    bool m_bPublic = false;
};

}  // namespace molvar

namespace Brakko::Data {
BK_DECLARE_TYPE_NAME(molvar::RenderTarget, "class molvar::RenderTarget");
}
