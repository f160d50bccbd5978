// Mesh and SubMesh: the shared geometry of a scene file, as the instances
// and the renderer use it.
//
// A SubMesh holds one Geometry per key time (indices shared from the first
// key), the tangent frames when its record asks for them, and the bounding
// sphere at time 0. A sampled (vertex-animated) sub-mesh blends its keys
// linearly at any time. A Mesh holds its sub-meshes, its transform track,
// its skin and bones as read, and counts the instances made of it.
//
// The device side (stream slices, index buffers, declarations, drawing) is
// the instances'; nothing here needs a device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/AnimationController.h"
#include "engine/scene/MeshGeometry.h"
#include "engine/scene/SceneFile.h"

namespace molvar {

class Material;

// One key's vertex data. Arrays a sub-mesh's format lacks stay empty.
struct Geometry {
    std::shared_ptr<const std::vector<std::uint16_t>> m_pIndices;  // the first key's
    std::vector<float> m_aPositions;                               // 3 per vertex
    std::vector<float> m_aNormals;                                 // 3 per vertex
    std::vector<float> m_aTexCoords;                               // 2 per vertex
    std::vector<std::uint32_t> m_aColours;
    std::vector<float> m_aTangents;   // 3 per vertex, with the tangents flag
    std::vector<float> m_aBinormals;  // 3 per vertex, with the tangents flag
};

class SubMesh {
public:
    explicit SubMesh(const SubMeshRecord& record);

    const std::string& GetMaterialName() const { return m_CMaterialName; }
    // Not owned: the scene's material manager keeps it.
    void SetMaterial(Material* material) { m_pMaterial = material; }
    Material* GetMaterial() const { return m_pMaterial; }
    int GetTriangleCount() const { return m_iTriangleCount; }
    int GetVertexCount() const { return m_iVertexCount; }
    int GetFormat() const { return m_iFormat; }
    bool IsSampled() const { return m_bSampled; }
    bool HasTangents() const { return m_bTangents; }
    std::size_t GetKeyCount() const { return m_aGeometry.size(); }
    const std::map<float, Geometry>& GetGeometryMap() const { return m_aGeometry; }

    // The geometry stored for exactly that key time; null, after the error
    // line "[molvar][SubMesh]: Tried to retrieve Geometry at time <t>, but
    // there is none.", when there is none.
    const Geometry* GetGeometryAt(float time) const;
    // The first key's geometry; null for a sub-mesh without keys.
    const Geometry* GetFirstGeometry() const;
    // Positions, normals, tangents, binormals and texture coordinates at t:
    // the first key for one key or t at or before it, the last after it,
    // otherwise a linear blend of the two keys around t. Indices and colours
    // are the first key's.
    void SampleAt(float time, Geometry& out) const;

    // At time 0 (computed when read) and, for sampled sub-meshes, at any time.
    const BoundingSphere& GetBoundingSphere() const { return m_CSphere; }
    BoundingSphere GetBoundingSphereAt(float time) const;

    // The record again, as read: the tangents are computed, not stored.
    SubMeshRecord ToRecord() const;

private:
    std::string m_CMaterialName;
    Material* m_pMaterial = nullptr;
    int m_iTriangleCount = 0;
    int m_iVertexCount = 0;
    int m_iFormat = 0;
    bool m_bSampled = false;
    bool m_bTangents = false;
    std::map<float, Geometry> m_aGeometry;
    std::vector<float> m_aKeyTimes;  // the record's order, for writing back
    BoundingSphere m_CSphere;
};

class Mesh {
public:
    static constexpr int kVertexAnimated = 0x1;
    static constexpr int kSkinned = 0x2;

    explicit Mesh(const MeshRecord& record);
    // Logs "[Mesh][Dtor]: Tried to delete mesh with non-zero instance count.
    // This should not be done." while instances remain.
    virtual ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    const std::string& GetName() const { return m_CName; }
    const std::string& GetParentName() const { return m_CParentName; }
    // Bit 0: a sub-mesh is vertex-animated; bit 1: skinned.
    int GetFlags() const { return m_iFlags; }
    bool IsSkinned() const { return (m_iFlags & kSkinned) != 0; }
    bool HasPlainNormals() const { return m_bPlainNormals; }
    int GetTriangleCount() const { return m_iTriangleCount; }
    bool GetCastsShadow() const { return m_bCastsShadow; }
    void SetCastsShadow(bool on) { m_bCastsShadow = on; }
    std::vector<std::unique_ptr<SubMesh>>& GetSubMeshes() { return m_aSubMeshes; }
    const std::vector<std::unique_ptr<SubMesh>>& GetSubMeshes() const { return m_aSubMeshes; }
    const AnimationControllerTM& GetTrack() const { return m_CTrack; }
    // Skinned meshes: per vertex up to 8 influences, and the bones as read.
    const std::vector<std::vector<SkinInfluence>>& GetSkin() const { return m_aSkin; }
    const std::vector<BoneRecord>& GetBones() const { return m_aBones; }

    // Instance counting, each change on the info log: "[molvar][mesh]:
    // Instance count incremented. <n> instances of mesh <name>" (or
    // "decremented"). Returns the new count.
    int AddInstance();
    int ReleaseInstance();
    int GetInstanceCount() const { return m_iInstances; }
    // A clone of the named instance counts as an instance too: its name is
    // the instance's, "_Instance" and the count after adding it.
    std::string AddCloneInstance(const std::string& instanceName);

    MeshRecord ToRecord() const;

private:
    std::string m_CName;
    std::string m_CParentName;
    int m_iFlags = 0;
    int m_iFileFlags = 0;
    bool m_bPlainNormals = false;
    bool m_bCastsShadow = true;
    int m_iTriangleCount = 0;
    int m_iInstances = 0;
    std::vector<std::unique_ptr<SubMesh>> m_aSubMeshes;
    AnimationControllerTM m_CTrack;
    std::vector<std::vector<SkinInfluence>> m_aSkin;
    std::vector<BoneRecord> m_aBones;
};

}  // namespace molvar
