/*
 * Binds render targets through Push, Pop and Restore, always making the top of the stack current,
 * or the back buffer (Core target 0) when the stack is empty.
 */
#include "engine/core/RenderTargetStack.h"

#include <vector>

#include "bkcode/common/BKException.h"
#include "engine/core/Core.h"
#include "engine/core/RenderTarget.h"

namespace molvar {

void RenderTargetStack::Push(RenderTarget* target, bool clear)
{
    if (!target)
        return;
    // Set runs before the push, so a target whose Set throws is never left on the stack.
    target->Set(clear);
    m_CTargets.Push(target);
}

void RenderTargetStack::Pop()
{
    m_CTargets.Pop();
    MakeTopCurrent(false);
}

void RenderTargetStack::Restore(bool clear) { MakeTopCurrent(clear); }

void RenderTargetStack::Remove(RenderTarget* target) noexcept
{
    if (m_CTargets.IsEmpty())
        return;
    const bool wasTop = m_CTargets.Top() == target;
    std::vector<RenderTarget*> kept;
    const auto& entries = m_CTargets.GetContainer();
    for (std::size_t i = 0; i < entries.GetSize(); ++i)
        if (entries[i] != target)
            kept.push_back(entries[i]);
    // The target was not stacked: the current target is left alone.
    if (kept.size() == m_CTargets.GetSize())
        return;
    m_CTargets.RemoveAll();
    for (RenderTarget* entry : kept)
        m_CTargets.Push(entry);
    if (!wasTop)
        return;
    // Remove is noexcept and runs from RenderTarget's destructor, so a failing Set must not
    // escape.
    try {
        MakeTopCurrent(false);
    } catch (const Brakko::Data::Exceptions::CBKException&) {
        // A top without a slot: drawing stays where it was.
    }
}

void RenderTargetStack::MakeTopCurrent(bool clear)
{
    if (m_CTargets.IsEmpty())
        Core::Instance().BKSetRenderTarget(0, clear);
    else
        m_CTargets.Top()->Set(clear);
}

}  // namespace molvar
