#include "engine/core/RenderTargetStack.h"

#include "engine/core/Core.h"
#include "engine/core/RenderTarget.h"

namespace molvar {

void RenderTargetStack::Push(RenderTarget* target, bool clear)
{
    if (!target)
        return;
    target->Set(clear);
    m_CTargets.Push(target);
}

void RenderTargetStack::Pop()
{
    m_CTargets.Pop();
    MakeTopCurrent(false);
}

void RenderTargetStack::Restore(bool clear) { MakeTopCurrent(clear); }

void RenderTargetStack::MakeTopCurrent(bool clear)
{
    if (m_CTargets.IsEmpty())
        Core::Instance().BKSetRenderTarget(0, clear);
    else
        m_CTargets.Top()->Set(clear);
}

}  // namespace molvar
