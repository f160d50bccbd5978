#pragma once
// RenderTarget: a named off-screen drawing surface with its own clear colour.
//
// A public target can be found by name through PublicRenderTargets: it joins
// the registry as the last step of its construction and leaves it in its
// destructor, so the registry never lists a half-built or dead target.
//
// This class so far holds what names, sizes and registration need. The
// device side (the Core's target slot, the RenderTexture registered with the
// texture manager under the target's name, making the slot current) joins
// when the engine core is built: until then no slot is held (GetSlot() is -1)
// and the name asked for is the name kept.

#include <cstdint>

#include "bkcode/common/BKString.h"

namespace molvar {

class RenderTarget {
public:
    // The clear colour of a new target when no engine core gives its own.
    static constexpr std::uint32_t kDefaultClearColor = 0x00000000u;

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

    // Re-creates the target at the new size (nothing when it is unchanged).
    void Resize(unsigned int width, unsigned int height);
    void SetDepth(bool withDepth);

private:
    // Releases what is held and creates the target again; returns the name
    // it got (the device side may have to make it unique).
    const Brakko::Data::CBKString& Create(const char* name, unsigned int width, unsigned int height, bool withDepth);
    void Release();

    Brakko::Data::CBKString m_CName;
    int m_iSlot = -1;
    unsigned int m_uWidth = 0;
    unsigned int m_uHeight = 0;
    std::uint32_t m_uClearColor = kDefaultClearColor;
    bool m_bWithDepth = false;
    bool m_bPublic = false;
};

}  // namespace molvar
