/*
 * Manages an off-screen drawing surface that holds a Core render-target slot and a RenderTexture
 * registered by name with the texture manager. Create gets the slot, finds a name no texture
 * resource uses, and registers a texture that wraps the slot's texture. Release undoes this in
 * reverse order. Resize and SetDepth rebuild the target through Create with the current name. Set
 * swaps its own clear colour into the Core only for the length of the bind.
 */
#include "engine/core/RenderTarget.h"

#include <memory>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/RenderTargetStack.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "engine/fx/PublicRenderTargets.h"

namespace molvar {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;

// The Core's clear colour at construction time becomes this target's own, until SetClearColor
// changes it.
RenderTarget::RenderTarget(const char* name, unsigned int width, unsigned int height, bool withDepth, bool isPublic)
    : m_uClearColor(Core::Instance().GetClearColor()), m_bPublic(isPublic)
{
    Create(name, width, height, withDepth);
    // Last: the registry's listeners may look the target up at once.
    if (m_bPublic) PublicRenderTargets::Instance().Register(this);
}

RenderTarget::~RenderTarget()
{
    // Off the stack first, while the slot is still there: when this was the
    // current target, drawing moves on as after a pop.
    if (RenderTargetStack::IsAvailable())
        RenderTargetStack::Instance().Remove(this);
    Release();
    if (m_bPublic && PublicRenderTargets::IsAvailable()) PublicRenderTargets::Instance().Unregister(this);
}

const CBKString& RenderTarget::Create(const char* name, unsigned int width, unsigned int height, bool withDepth)
{
    // Creating again first frees the old slot and texture. Otherwise the old texture would still
    // hold the name, and the suffix loop below would rename the target.
    Release();
    m_CName = name ? name : "";
    m_uWidth = width;
    m_uHeight = height;
    m_bWithDepth = withDepth;
    m_iSlot = Core::Instance().BKCreateRenderTargetSlot(width, height, withDepth);
    // Any negative slot is stored as -1, which is what Set and GetTexture test for; no texture is
    // registered and the name asked for stays.
    if (m_iSlot < 0) {
        m_iSlot = -1;
        return m_CName;
    }

    TextureManager& textures = TextureManager::Instance();
    if (textures.Contains(m_CName.c_str())) {
        const CBKString asked(m_CName);
        // Each try is built from the asked name, so suffixes do not pile up: with "rt" and "rt2"
        // taken the loop gives "rt3", not "rt23".
        for (int suffix = 2; textures.Contains(m_CName.c_str()); ++suffix)
            m_CName = CBKString::FromFormat("%s%d", asked.c_str(), suffix);
        CBKLog::OutputStream& log = CBKLog::Instance().InfoLog();
        CBKLog::Write(log, "[molvar][rendertarget]: Changed name of rt to ");
        CBKLog::Write(log, m_CName.c_str());
        CBKLog::Write(log, "\r\n");
    }
    auto texture = std::make_unique<RenderTexture>(m_CName.c_str());
    texture->SetTexture(Core::Instance().GetTargetTexture(m_iSlot));
    // The texture manager takes ownership of the released pointer; Release later removes it by
    // name.
    textures.Register(texture.release(), true);
    return m_CName;
}

void RenderTarget::Release()
{
    // Nothing is held, so repeated calls and calls after a failed Create do nothing.
    if (m_iSlot < 0)
        return;
    // The render texture points at the slot's texture: it goes first.
    if (TextureManager* textures = TextureManager::Existing())
        textures->Remove(m_CName.c_str());
    Core::Instance().BKReleaseRenderTargetSlot(m_iSlot);
    m_iSlot = -1;
}

void RenderTarget::Set(bool clear)
{
    if (m_iSlot < 0)
        throw Brakko::Data::Exceptions::CBKException("[molvar][rendertarget]: Rendertarget not initalized. Not set.");
    Core& core = Core::Instance();
    // The Core's colour is put back after the bind, so other targets and the back buffer keep
    // clearing to it.
    const fendrel::gfx::Color coreColor = core.GetClearColor();
    core.SetClearColor(m_uClearColor);
    core.BKSetRenderTarget(m_iSlot, clear);
    core.SetClearColor(coreColor);
}

RenderTexture* RenderTarget::GetTexture() const
{
    TextureManager* textures = m_iSlot >= 0 ? TextureManager::Existing() : nullptr;
    // Null if the resource found under the name is not a RenderTexture.
    return textures ? dynamic_cast<RenderTexture*>(textures->Find(m_CName.c_str())) : nullptr;
}

void RenderTarget::Resize(unsigned int width, unsigned int height)
{
    if (width == m_uWidth && height == m_uHeight) return;
    // A copy is taken because Create overwrites m_CName, which a c_str() taken straight from it
    // would point into.
    const CBKString name(m_CName);
    Create(name.c_str(), width, height, m_bWithDepth);
}

void RenderTarget::SetDepth(bool withDepth)
{
    if (withDepth == m_bWithDepth) return;
    const CBKString name(m_CName);
    Create(name.c_str(), m_uWidth, m_uHeight, withDepth);
}

}  // namespace molvar
