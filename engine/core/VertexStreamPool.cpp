/*
 * Implements the shared stream pool. CreateSet makes eight default-pool buffers per set, and each
 * allocation advances its set's used count once Reserve has made room. Grow copies every stream
 * into larger buffers before swapping them in. The Core forgets each buffer that goes away, and
 * Grow rebinds the new buffer wherever an old one was the Core's pending stream, so a selected set
 * stays bound. Used counts only rise until Release resets both sets.
 */
#include "engine/core/VertexStreamPool.h"

#include <cstring>
#include <limits>
#include <string>

#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"

namespace molvar {

namespace gfx = fendrel::gfx;

namespace {

// Writes the tag, the line and a line break to the error log as three separate writes.
void LogError(const std::string& line)
{
    using Brakko::Common::CBKLog;
    CBKLog::Write(CBKLog::Instance().ErrorLog(), "[molvar][vertexbuffer]: ");
    CBKLog::Write(CBKLog::Instance().ErrorLog(), line.c_str());
    CBKLog::Write(CBKLog::Instance().ErrorLog(), "\r\n");
}

void LogLockFailed(std::uint32_t stream) { LogError("Locking stream " + std::to_string(stream) + " failed."); }
void LogUnlockFailed(std::uint32_t stream) { LogError("Unlocking stream " + std::to_string(stream) + " failed."); }

// The largest capacity whose widest buffer still has a 32-bit size.
constexpr std::uint32_t kMaxCapacity = std::numeric_limits<std::uint32_t>::max() / 16;

// Bytes per vertex of the position and the streams of the mask.
std::uint32_t StrideOf(std::uint32_t streams)
{
    // The position is always counted and bit 0 of the mask is ignored; normal plus texture
    // coordinate (mask 0b110) gives 12 + 12 + 8 = 32 bytes.
    std::uint32_t stride = VertexStreamPool::kStrides[eStreamPosition];
    for (std::uint32_t stream = 1; stream < VertexStreamPool::kStreamCount; ++stream)
        if (streams & (1u << stream))
            stride += VertexStreamPool::kStrides[stream];
    return stride;
}

}  // namespace

VertexStreamPool::VertexStreamPool(Core& core) : m_rCore(core) {}

VertexStreamPool::~VertexStreamPool() { Release(); }

gfx::Result VertexStreamPool::Create()
{
    // The dynamic set is only attempted after the static set succeeded.
    gfx::Result result = CreateSet(m_CStatic, gfx::Usage::WriteOnly);
    if (gfx::Succeeded(result))
        result = CreateSet(m_CDynamic, gfx::Usage::WriteOnly | gfx::Usage::Dynamic);
    return result;
}

gfx::Result VertexStreamPool::CreateSet(SSet& set, std::uint32_t usage)
{
    gfx::Device* device = m_rCore.GetDevice();
    if (!device)
        return gfx::Res::Fail;
    set.m_dwUsage = usage;
    set.m_dwCapacity = kInitialCapacity;
    set.m_dwUsed = 0;
    for (std::uint32_t stream = 0; stream < kStreamCount; ++stream) {
        const gfx::Result result = device->CreateVertexBuffer(kStrides[stream] * kInitialCapacity, usage, 0,
                                                              gfx::Pool::Default, &set.m_aBuffers[stream]);
        // A call that reports success but yields no buffer counts as Fail; buffers already made
        // stay in the set until ReleaseSet frees them.
        if (gfx::Failed(result) || !set.m_aBuffers[stream])
            return gfx::Failed(result) ? result : gfx::Res::Fail;
    }
    return gfx::Res::Ok;
}

void VertexStreamPool::Release()
{
    ReleaseSet(m_CStatic);
    ReleaseSet(m_CDynamic);
}

void VertexStreamPool::ReleaseSet(SSet& set)
{
    for (gfx::VertexBuffer*& buffer : set.m_aBuffers) {
        if (!buffer)
            continue;
        // Forgotten before the release, so the Core's caches never keep a pointer to a freed
        // buffer.
        m_rCore.Forget(buffer);
        buffer->Release();
        buffer = nullptr;
    }
    // Counts and usage return to zero; with buffer 0 null, Reserve refuses the set until it is
    // created again.
    set = SSet{};
}

int VertexStreamPool::AllocStatic(std::uint32_t count, const void* const data[kStreamCount], std::uint32_t* stride)
{
    if (!data || !data[eStreamPosition])
        return -1;
    std::uint32_t streams = 0;
    for (std::uint32_t stream = 1; stream < kStreamCount; ++stream)
        if (data[stream])
            streams |= 1u << stream;
    if (stride)
        *stride = StrideOf(streams);
    // Reserve may grow the set, so the locks below use the buffers as they are after growth.
    if (!Reserve(EStreamSet::eStatic, count))
        return -1;
    SSet& set = m_CStatic;
    // Only the new vertices' range of each stream given: the rest of the
    // buffer belongs to other meshes.
    bool stored = true;
    for (std::uint32_t stream = 0; stream < kStreamCount; ++stream) {
        // A zero count locks nothing and returns the current used count as the index.
        if (!data[stream] || count == 0)
            continue;
        void* target = nullptr;
        const std::uint32_t bytes = count * kStrides[stream];
        // Each stream is written at the same vertex index: with 100 vertices used, the normal
        // range starts at byte 1200 and the colour range at byte 400.
        if (gfx::Failed(set.m_aBuffers[stream]->Lock(set.m_dwUsed * kStrides[stream], bytes, &target, 0)) || !target) {
            LogLockFailed(stream);
            stored = false;
            continue;
        }
        std::memcpy(target, data[stream], bytes);
        if (gfx::Failed(set.m_aBuffers[stream]->Unlock())) {
            LogUnlockFailed(stream);
            stored = false;
        }
    }
    // On any failure the used count stays put, so the partly written range is handed out again by
    // the next allocation.
    if (!stored)
        return -1;
    // The cast fits: used never exceeds kMaxCapacity, which is far below INT_MAX.
    const int first = static_cast<int>(set.m_dwUsed);
    set.m_dwUsed += count;
    return first;
}

int VertexStreamPool::AllocDynamic(std::uint32_t count, std::uint32_t streams, std::uint32_t* stride)
{
    // The mask is cut to kDynamicStreams, so blend weight and blend index bits never add to the
    // stride; no buffer is written here.
    if (stride)
        *stride = StrideOf(streams & kDynamicStreams);
    if (!Reserve(EStreamSet::eDynamic, count))
        return -1;
    const int first = static_cast<int>(m_CDynamic.m_dwUsed);
    m_CDynamic.m_dwUsed += count;
    return first;
}

bool VertexStreamPool::Reserve(EStreamSet which, std::uint32_t count)
{
    SSet& set = Of(which);
    if (!set.m_aBuffers[0])
        return false;
    // used never exceeds capacity, so this subtraction cannot wrap.
    if (count <= set.m_dwCapacity - set.m_dwUsed)
        return true;
    // Written as a subtraction so that used + count cannot overflow; past this check used + count
    // is at most kMaxCapacity, which guarantees the doubling below ends.
    if (count > kMaxCapacity - set.m_dwUsed) {
        LogError("A set of " + std::to_string(set.m_dwUsed) + " vertices cannot take " + std::to_string(count) +
                 " more.");
        return false;
    }
    std::uint32_t capacity = set.m_dwCapacity;
    // Doubles until the vertices fit, clamping at kMaxCapacity: a capacity of 65356 with 65000
    // used and 1000 more requested doubles once, to 130712.
    while (capacity < set.m_dwUsed + count)
        capacity = capacity <= kMaxCapacity / 2 ? capacity * 2 : kMaxCapacity;
    return Grow(which, capacity);
}

bool VertexStreamPool::Grow(EStreamSet which, std::uint32_t capacity)
{
    SSet& set = Of(which);
    gfx::Device* device = m_rCore.GetDevice();
    // Every new buffer is made and filled before any old one is touched, so each failure path only
    // has to drop these.
    std::array<gfx::VertexBuffer*, kStreamCount> grown{};
    const auto dropGrown = [&grown] {
        for (gfx::VertexBuffer* buffer : grown)
            if (buffer)
                buffer->Release();
    };
    for (std::uint32_t stream = 0; stream < kStreamCount; ++stream) {
        const std::uint32_t oldBytes = kStrides[stream] * set.m_dwCapacity;
        const std::uint32_t newBytes = kStrides[stream] * capacity;
        if (!device ||
            gfx::Failed(device->CreateVertexBuffer(newBytes, set.m_dwUsage, 0, gfx::Pool::Default, &grown[stream])) ||
            !grown[stream]) {
            LogError("Creating stream " + std::to_string(stream) + " for " + std::to_string(capacity) +
                     " vertices failed.");
            dropGrown();
            return false;
        }
        void* from = nullptr;
        if (gfx::Failed(set.m_aBuffers[stream]->Lock(0, oldBytes, &from, gfx::Lock::ReadOnly)) || !from) {
            LogLockFailed(stream);
            dropGrown();
            return false;
        }
        void* to = nullptr;
        if (gfx::Failed(grown[stream]->Lock(0, newBytes, &to, 0)) || !to) {
            LogError("Locking created tmp stream failed.");
            set.m_aBuffers[stream]->Unlock();
            dropGrown();
            return false;
        }
        // The old contents keep their vertex indices, and the added tail is zeroed.
        std::memcpy(to, from, oldBytes);
        std::memset(static_cast<std::uint8_t*>(to) + oldBytes, 0, newBytes - oldBytes);
        const bool unlocked = gfx::Succeeded(grown[stream]->Unlock());
        if (gfx::Failed(set.m_aBuffers[stream]->Unlock()) || !unlocked) {
            LogUnlockFailed(stream);
            dropGrown();
            return false;
        }
    }
    // Every stream copied: the old buffers go, out of the Core's caches
    // first. Where the set was selected, the new buffers take their place.
    for (std::uint32_t stream = 0; stream < kStreamCount; ++stream) {
        // Compared before the old buffer is released, while its pointer still refers to that
        // buffer.
        const bool pending = m_rCore.GetPendingStream(stream) == set.m_aBuffers[stream];
        m_rCore.Forget(set.m_aBuffers[stream]);
        set.m_aBuffers[stream]->Release();
        set.m_aBuffers[stream] = grown[stream];
        if (pending)
            m_rCore.SetStreamSource(stream, grown[stream], kStrides[stream]);
    }
    // The used count is unchanged, so existing allocations keep their indices.
    set.m_dwCapacity = capacity;
    return true;
}

bool VertexStreamPool::Lock(std::uint32_t stream, std::uint32_t offset, std::uint32_t size, void** data,
                            std::uint32_t flags, EStreamSet set)
{
    gfx::VertexBuffer* buffer = GetBuffer(set, stream);
    // A stream index of kStreamCount or more, or a set without buffers, gives a null buffer, which
    // is logged as a lock failure.
    if (!buffer || gfx::Failed(buffer->Lock(offset, size, data, flags & ~gfx::Lock::Discard))) {
        LogLockFailed(stream);
        return false;
    }
    return true;
}

bool VertexStreamPool::Unlock(std::uint32_t stream, EStreamSet set)
{
    gfx::VertexBuffer* buffer = GetBuffer(set, stream);
    if (!buffer || gfx::Failed(buffer->Unlock())) {
        LogUnlockFailed(stream);
        return false;
    }
    return true;
}

void VertexStreamPool::Select(EStreamSet which)
{
    const SSet& set = Of(which);
    // All eight streams are bound, whether the current declaration reads them or not; a released
    // set binds null buffers.
    for (std::uint32_t stream = 0; stream < kStreamCount; ++stream)
        m_rCore.SetStreamSource(stream, set.m_aBuffers[stream], kStrides[stream]);
}

}  // namespace molvar
