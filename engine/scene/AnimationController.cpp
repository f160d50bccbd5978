/*
 * Converts between the scene file's key records and the controllers' keys, in both directions,
 * keeping key order as stored.
 */
#include "engine/scene/AnimationController.h"

namespace molvar {

void AnimationControllerFloat::Read(const std::vector<FloatKey>& keys)
{
    std::vector<Key> read;
    read.reserve(keys.size());
    for (const FloatKey& key : keys)
        read.push_back({key.m_fTime, key.m_fValue});
    // SetKeys also resets the cached segment, so a re-read track starts its search from the first
    // key.
    SetKeys(std::move(read));
}

std::vector<FloatKey> AnimationControllerFloat::Write() const
{
    std::vector<FloatKey> keys;
    for (const Key& key : GetKeys())
        keys.push_back({key.m_fTime, key.m_tValue});
    return keys;
}

void AnimationControllerVec::Read(const std::vector<VectorKey>& keys)
{
    std::vector<Key> read;
    read.reserve(keys.size());
    for (const VectorKey& key : keys)
        read.push_back({key.m_fTime, key.m_aValue});
    SetKeys(std::move(read));
}

std::vector<VectorKey> AnimationControllerVec::Write() const
{
    std::vector<VectorKey> keys;
    for (const Key& key : GetKeys())
        keys.push_back({key.m_fTime, key.m_tValue});
    return keys;
}

void AnimationControllerTM::Read(const TransformTrackRecord& record)
{
    std::vector<Key> read;
    read.reserve(record.m_aTimes.size());
    // Only as many keys as both arrays hold: 3 times and 2 matrices give 2 keys, written back as 2
    // times.
    for (std::size_t k = 0; k < record.m_aTimes.size() && k < record.m_aMatrices.size(); ++k)
        read.push_back({record.m_aTimes[k], record.m_aMatrices[k]});
    SetKeys(std::move(read));
    m_byFlag = record.m_byFlag;
}

TransformTrackRecord AnimationControllerTM::Write() const
{
    TransformTrackRecord record;
    // The flag goes back unchanged, with the keys in their current order.
    record.m_byFlag = m_byFlag;
    for (const Key& key : GetKeys()) {
        record.m_aTimes.push_back(key.m_fTime);
        record.m_aMatrices.push_back(key.m_tValue);
    }
    return record;
}

}  // namespace molvar
