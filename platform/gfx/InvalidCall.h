// Why the device refused a call with Res::InvalidCall. Every refusal in
// platform/gfx names one numbered reason from the list below; the device
// keeps the last one (Device::LastInvalidCall, System::LastInvalidCall) and
// the error log shows each reason once per device, the first time it occurs.
//
// The numbers are stable: tests and logs quote them. A new reason gets a new
// number in its group; a number is never changed or given to another reason.
// Groups: 1xx any call, 2xx locks and level access, 3xx creation,
// 4xx recorded state, 5xx targets and copies, 6xx draws, 7xx adapters.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <bitset>
#include <cstddef>

namespace fendrel::gfx {

// X(number, name, text): the one list of reasons.
#define FENDREL_GFX_INVALID_CALLS(X)                                                                                   \
    X(0, None, "no call was refused")                                                                                  \
    /* any call */                                                                                                     \
    X(101, NoOutput, "no pointer to return the result through")                                                        \
    X(102, NoInput, "a required input is null (data, source, elements, parameters, surface)")                          \
    X(103, NoDevice, "no device given")                                                                                \
    X(104, FailedResource, "the call uses a resource whose creation failed")                                           \
    /* locks and level access */                                                                                       \
    X(201, AlreadyLocked, "the buffer, texture level or surface is already locked")                                    \
    X(202, NotLocked, "unlock of a buffer, texture level or surface that is not locked")                               \
    X(203, LockRangeOutsideBuffer, "the lock range reaches past the end of the buffer")                                \
    X(204, LockRectOutsideSurface, "the lock rectangle is empty or reaches outside the level or surface")              \
    X(205, TextureNotLockable,                                                                                         \
      "a default-pool texture that is not dynamic cannot be locked (read render targets with GetRenderTargetData)")   \
    X(206, SurfaceNotLockable, "only texture levels and system-memory surfaces can be locked")                         \
    X(207, LevelOutOfRange, "the texture has no such level")                                                           \
    X(208, FaceOutOfRange, "a cube has faces 0 to 5, other textures only face 0")                                      \
    X(209, DeclarationArrayTooSmall, "the element array cannot hold the declaration and its end marker")               \
    /* creation */                                                                                                     \
    X(301, ZeroSize, "a length, width or height of 0")                                                                 \
    X(302, SizeTooLarge, "a width or height beyond the device's limit")                                                \
    X(303, UnsupportedFormat, "the format cannot be used for this resource or call")                                   \
    X(304, CompressedRenderTarget, "a render target cannot have a block-compressed format")                            \
    X(305, UnknownIndexFormat, "indices are Index16 or Index32")                                                       \
    X(306, DeclarationWithoutEnd, "no DeclEnd within 64 vertex elements")                                              \
    /* recorded state */                                                                                               \
    X(401, SceneAlreadyBegun, "BeginScene inside a scene")                                                             \
    X(402, SceneNotBegun, "EndScene outside a scene")                                                                  \
    X(403, ViewportOutsideTarget, "the viewport is empty or reaches outside the render target")                        \
    X(404, UnknownRenderState, "no such render state")                                                                 \
    X(405, UnknownStageState, "no such texture stage or texture-stage state")                                          \
    X(406, UnknownSamplerState, "no such sampler or sampler state")                                                    \
    X(407, TextureStageOutOfRange, "no such sampler to bind a texture to")                                             \
    X(408, UnknownTransform, "no such transform state")                                                                \
    X(409, LightOutOfRange, "no such light index")                                                                     \
    X(410, UnknownLightType, "a light is a point, spot or directional light")                                          \
    X(411, StreamOutOfRange, "no such vertex stream")                                                                  \
    X(412, RegistersOutOfRange, "the constant registers reach past the end of their bank")                             \
    /* targets and copies */                                                                                           \
    X(501, TargetIndexOutOfRange, "only render target 0 and back buffer 0 exist")                                      \
    X(502, NoRenderTarget, "no render target is set, or a null one was given")                                         \
    X(503, NotARenderTarget,                                                                                           \
      "the surface cannot be a render target (depth-stencil, system memory, or a level of a texture made without "     \
      "render-target usage)")                                                                                          \
    X(504, NotADepthStencil, "the surface is not a depth-stencil surface")                                             \
    X(505, ClearWithoutDepthBuffer, "a depth or stencil clear with no depth-stencil surface set")                      \
    X(506, ClearWithoutStencil, "a stencil clear of a depth buffer without stencil")                                   \
    X(507, SurfaceNotCopyable,                                                                                         \
      "copies and read-backs take the back buffer, render targets and texture levels, not system-memory or "           \
      "depth-stencil surfaces")                                                                                        \
    X(508, CopyRectOutsideSurface, "a copy rectangle is empty or reaches outside its surface")                         \
    X(509, ReadBackNotSystemMemory, "GetRenderTargetData writes into system-memory surfaces only")                     \
    X(510, ReadBackSizeMismatch, "the render target and the destination differ in size")                               \
    X(511, ReadBackFormat, "GetRenderTargetData writes A8R8G8B8 or X8R8G8B8 only")                                     \
    /* draws */                                                                                                        \
    X(601, UnknownPrimitiveType, "no such primitive type")                                                             \
    X(602, ZeroStride, "a vertex stride of 0")                                                                         \
    X(603, NoIndices, "an indexed draw with no index buffer set")                                                      \
    X(604, IndicesPastBuffer, "the indices drawn reach past the end of the index buffer")                              \
    X(605, NoVertexDeclaration, "a draw with no vertex declaration or FVF set")                                        \
    X(606, MissingStream, "a stream the vertex declaration reads has no vertex buffer")                                \
    X(607, FailedShader, "the vertex or pixel shader set failed to build")                                             \
    /* adapters */                                                                                                     \
    X(701, UnknownAdapter, "no adapter has that number")                                                               \
    X(702, ModeOutOfRange, "no such display mode for this adapter and format")

enum class InvalidCallReason : uint16_t {
#define FENDREL_GFX_REASON_ENUM(number, name, text) name = number,
    FENDREL_GFX_INVALID_CALLS(FENDREL_GFX_REASON_ENUM)
#undef FENDREL_GFX_REASON_ENUM
};

// Every reason number is below this (the log keeps one bit per number).
constexpr size_t kInvalidCallNumbers = 800;
#define FENDREL_GFX_REASON_BOUND(number, name, text) static_assert(number < kInvalidCallNumbers, #name);
FENDREL_GFX_INVALID_CALLS(FENDREL_GFX_REASON_BOUND)
#undef FENDREL_GFX_REASON_BOUND

// The reason's text; "unknown reason" for a number not in the list.
const char* InvalidCallText(InvalidCallReason reason);

// The refusals of one device (or System): the last reason, and the reasons
// the error log has shown already.
class InvalidCallLog {
public:
    // Keeps `reason` as the last one and writes it to the error log the first
    // time this log sees it. Returns Res::InvalidCall, for `return Refuse(...)`.
    Result Refuse(InvalidCallReason reason);
    InvalidCallReason Last() const { return m_last; }

private:
    InvalidCallReason m_last = InvalidCallReason::None;
    std::bitset<kInvalidCallNumbers> m_logged;
};

// Refusals of calls that reach no device: helpers given a null device or
// texture, resources used after their device went. One log per thread.
InvalidCallLog& InvalidCallsWithoutDevice();

// Where refusals are written: the hook gets one line without a line break
// ("graphics device: invalid call 401: ..."). Without a hook (null) they go
// to the SDL log (standard error). The engine points it at the error log.
using ErrorLogHook = void (*)(const char* line);
void SetErrorLogHook(ErrorLogHook hook);

} // namespace fendrel::gfx
