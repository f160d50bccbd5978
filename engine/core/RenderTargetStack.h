// RenderTargetStack: where nested drawing goes. A modifier that draws its
// input into a render target pushes the target (which makes it current)
// and pops it when done, so the drawing of the enclosing modifier continues
// on the target below, or on the back buffer when the stack is empty.
// A target destroyed while stacked takes itself off (RenderTarget's
// destructor calls Remove), so the stack never holds a dead target.
// Process-wide; main thread only, like the Core.
#pragma once

#include <cstddef>

#include "bkcode/common/BKSingleton.h"
#include "bkcode/common/BKStack.h"

namespace molvar {

class RenderTarget;

class RenderTargetStack : public Brakko::Common::CBKSingleton<RenderTargetStack> {
public:
    RenderTargetStack() { s_bAvailable = true; }
    ~RenderTargetStack() override { s_bAvailable = false; }

    // False before the first use and after the stack was destroyed at exit;
    // targets destroyed that late have nothing to leave.
    static bool IsAvailable() { return s_bAvailable; }

    // Makes the target current (cleared to its clear colour when asked), then
    // pushes it. A target without a slot throws RenderTarget::Set's
    // CBKException and is not pushed.
    void Push(RenderTarget* target, bool clear);
    // Drops the top and makes the new top current without clearing, or the
    // back buffer when the stack is empty. An empty stack throws CBKException
    // "FATAL: A stack underflow occurred!".
    void Pop();
    // Makes the top current again (the back buffer when empty), cleared when
    // asked.
    void Restore(bool clear);
    // Takes every entry of the target off the stack. When the top went, the
    // new top or the back buffer becomes current without clearing, as after
    // a pop. Never throws: a new top that cannot be set leaves its exception
    // (and its error-log line) behind.
    void Remove(RenderTarget* target) noexcept;

    // Null when empty.
    RenderTarget* GetTop() const { return m_CTargets.IsEmpty() ? nullptr : m_CTargets.Top(); }
    std::size_t GetSize() const { return m_CTargets.GetSize(); }

private:
    // The top, or the back buffer, made current.
    void MakeTopCurrent(bool clear);

    static inline bool s_bAvailable = false;

    Brakko::Data::CBKStack<RenderTarget*> m_CTargets;
};

}  // namespace molvar
