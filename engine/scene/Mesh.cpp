/*
 * Builds sub-meshes and meshes from scene-file records and turns them back into records. A SubMesh
 * files one Geometry per key time in a map ordered by time, with every key sharing a single index
 * array. It samples between keys by blending, and its cached bounding sphere comes from the lowest
 * key time. A Mesh owns its sub-meshes, sums their triangles, derives its runtime flags and logs
 * each change to its instance count.
 */
#include "engine/scene/Mesh.h"

#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKString.h"

namespace molvar {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;

namespace {

void LogLine(CBKLog::OutputStream& log, const char* line)
{
    CBKLog::Write(log, line);
    // Each log line ends with CR LF.
    CBKLog::Write(log, "\r\n");
}

// Only indices both inputs have are blended; out is sized to a.
void Blend(const std::vector<float>& a, const std::vector<float>& b, float s, std::vector<float>& out)
{
    out.resize(a.size());
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out[i] = a[i] + (b[i] - a[i]) * s;
}

}  // namespace

// --- SubMesh ------------------------------------------------------------------

SubMesh::SubMesh(const SubMeshRecord& record)
    : m_CMaterialName(record.m_CMaterialName), m_iTriangleCount(record.m_iTriangleCount),
      m_iVertexCount(record.m_iVertexCount), m_iFormat(record.m_iFormat), m_bSampled(record.m_bySampled != 0),
      m_bTangents(record.m_byTangents != 0)
{
    // One copy of the record's indices, shared by every key's Geometry.
    const auto indices = std::make_shared<const std::vector<std::uint16_t>>(record.m_aIndices);
    for (const GeometryKeyRecord& key : record.m_aKeys) {
        Geometry geometry;
        geometry.m_pIndices = indices;
        geometry.m_aPositions = key.m_aPositions;
        geometry.m_aNormals = key.m_aNormals;
        geometry.m_aTexCoords = key.m_aTexCoords;
        geometry.m_aColours = key.m_aColours;
        if (m_bTangents) {
            // Frames are computed per key from that key's own positions, normals and texture
            // coordinates.
            TangentFrames frames = ComputeTangentFrames(key.m_aPositions, key.m_aNormals, key.m_aTexCoords, *indices);
            geometry.m_aTangents = std::move(frames.m_aTangents);
            geometry.m_aBinormals = std::move(frames.m_aBinormals);
        }
        m_aKeyTimes.push_back(key.m_fTime);
        // With a repeated time, emplace keeps the first key's geometry while m_aKeyTimes still
        // lists the time twice, so ToRecord writes that geometry twice.
        m_aGeometry.emplace(key.m_fTime, std::move(geometry));
    }
    // The map's first entry is the lowest key time, not necessarily the record's first key.
    if (const Geometry* first = GetFirstGeometry())
        m_CSphere = ComputeBoundingSphere(first->m_aPositions);
}

const Geometry* SubMesh::GetGeometryAt(float time) const
{
    // Exact float match: 0.5 finds a key stored at 0.5, 0.50001 does not.
    const auto found = m_aGeometry.find(time);
    if (found != m_aGeometry.end())
        return &found->second;
    LogLine(CBKLog::Instance().ErrorLog(),
            CBKString::FromFormat("[molvar][SubMesh]: Tried to retrieve Geometry at time %f, but there is none.", time)
                .c_str());
    return nullptr;
}

const Geometry* SubMesh::GetFirstGeometry() const
{
    return m_aGeometry.empty() ? nullptr : &m_aGeometry.begin()->second;
}

void SubMesh::SampleAt(float time, Geometry& out) const
{
    // Without keys, out is left as it was.
    if (m_aGeometry.empty())
        return;
    const Geometry& first = m_aGeometry.begin()->second;
    // Indices and colours never blend, so they come from the lowest key whatever the time.
    out.m_pIndices = first.m_pIndices;
    out.m_aColours = first.m_aColours;
    auto take = [&](const Geometry& g) {
        out.m_aPositions = g.m_aPositions;
        out.m_aNormals = g.m_aNormals;
        out.m_aTexCoords = g.m_aTexCoords;
        out.m_aTangents = g.m_aTangents;
        out.m_aBinormals = g.m_aBinormals;
    };
    // upper_bound gives the first key after time. With keys 0, 1, 2: time 1.5 gives after 2, at 1,
    // s 0.5; time 1 takes key 1; time 3 reaches end and takes key 2; time -1 gets begin and takes
    // key 0.
    const auto after = m_aGeometry.upper_bound(time);
    if (m_aGeometry.size() == 1 || after == m_aGeometry.begin()) {
        take(first);
        return;
    }
    const auto at = std::prev(after);
    if (after == m_aGeometry.end() || at->first == time) {
        take(at->second);
        return;
    }
    const float s = (time - at->first) / (after->first - at->first);
    const Geometry& a = at->second;
    const Geometry& b = after->second;
    Blend(a.m_aPositions, b.m_aPositions, s, out.m_aPositions);
    Blend(a.m_aNormals, b.m_aNormals, s, out.m_aNormals);
    Blend(a.m_aTexCoords, b.m_aTexCoords, s, out.m_aTexCoords);
    Blend(a.m_aTangents, b.m_aTangents, s, out.m_aTangents);
    Blend(a.m_aBinormals, b.m_aBinormals, s, out.m_aBinormals);
}

BoundingSphere SubMesh::GetBoundingSphereAt(float time) const
{
    // Unsampled sub-meshes keep one shape, so the sphere computed when read serves every time.
    if (time == 0.0f || !m_bSampled)
        return m_CSphere;
    Geometry sampled;
    SampleAt(time, sampled);
    return ComputeBoundingSphere(sampled.m_aPositions);
}

SubMeshRecord SubMesh::ToRecord() const
{
    SubMeshRecord record;
    record.m_CMaterialName = m_CMaterialName;
    record.m_iTriangleCount = m_iTriangleCount;
    record.m_iVertexCount = m_iVertexCount;
    record.m_iFormat = m_iFormat;
    record.m_bySampled = m_bSampled ? 1 : 0;
    record.m_byTangents = m_bTangents ? 1 : 0;
    if (const Geometry* first = GetFirstGeometry())
        record.m_aIndices = *first->m_pIndices;
    // m_aKeyTimes gives the record's order; the map would sort by time.
    for (float time : m_aKeyTimes) {
        const Geometry& g = m_aGeometry.at(time);
        record.m_aKeys.push_back({time, g.m_aPositions, g.m_aNormals, g.m_aTexCoords, g.m_aColours});
    }
    return record;
}

// --- Mesh ---------------------------------------------------------------------

Mesh::Mesh(const MeshRecord& record)
    : m_CName(record.m_CName), m_CParentName(record.m_CParentName), m_iFileFlags(record.m_iFlags),
      m_bPlainNormals(record.m_byPlainNormals != 0), m_aSkin(record.m_aSkin), m_aBones(record.m_aBones)
{
    for (const SubMeshRecord& s : record.m_aSubMeshes) {
        m_aSubMeshes.push_back(std::make_unique<SubMesh>(s));
        // Summed from the records, not from the built geometry.
        m_iTriangleCount += s.m_iTriangleCount;
        // Derived bits go into m_iFlags; the file's own flags stay in m_iFileFlags for ToRecord.
        if (s.m_bySampled)
            m_iFlags |= kVertexAnimated;
    }
    if (record.IsSkinned())
        m_iFlags |= kSkinned;
    m_CTrack.Read(record.m_CTrack);
}

Mesh::~Mesh()
{
    // Only logs; the mesh is destroyed whatever the count.
    if (m_iInstances != 0)
        LogLine(CBKLog::Instance().ErrorLog(),
                "[Mesh][Dtor]: Tried to delete mesh with non-zero instance count. This should not be done.");
}

int Mesh::AddInstance()
{
    ++m_iInstances;
    LogLine(CBKLog::Instance().InfoLog(),
            CBKString::FromFormat("[molvar][mesh]: Instance count incremented. %d instances of mesh %s", m_iInstances,
                                  m_CName.c_str())
                .c_str());
    return m_iInstances;
}

int Mesh::ReleaseInstance()
{
    --m_iInstances;
    LogLine(CBKLog::Instance().InfoLog(),
            CBKString::FromFormat("[molvar][mesh]: Instance count decremented. %d instances of mesh %s", m_iInstances,
                                  m_CName.c_str())
                .c_str());
    return m_iInstances;
}

std::string Mesh::AddCloneInstance(const std::string& instanceName)
{
    const int count = AddInstance();
    // Example: for instance "Rock" with two instances before, the count becomes 3 and the name
    // "Rock_Instance3".
    return instanceName + "_Instance" + std::to_string(count);
}

MeshRecord Mesh::ToRecord() const
{
    MeshRecord record;
    record.m_iFlags = m_iFileFlags;
    record.m_CName = m_CName;
    record.m_byPlainNormals = m_bPlainNormals ? 1 : 0;
    record.m_CParentName = m_CParentName;
    for (const auto& s : m_aSubMeshes)
        record.m_aSubMeshes.push_back(s->ToRecord());
    record.m_CTrack = m_CTrack.Write();
    record.m_aSkin = m_aSkin;
    record.m_aBones = m_aBones;
    return record;
}

}  // namespace molvar
