// The seams through which the alpha sorting reaches scene data it does not
// own: the geometry of a translucent sub-mesh (possibly animated) and the
// instance that places it in the world and draws it. Scene classes implement
// them; the engine core sees only these interfaces.
#pragma once

#include <cstdint>

#include "platform/gfx/Device.h"

namespace molvar {

struct SBoundingSphere {
    fendrel::gfx::Vector3 m_CCenter{0, 0, 0};
    float m_fRadius = 0;
};

// The vertices and triangles of one translucent sub-mesh, in the space of
// its owner. Arrays returned stay valid until the next call on the object.
class IAlphaGeometry {
public:
    virtual ~IAlphaGeometry() = default;

    virtual std::uint32_t GetVertexCount() const = 0;
    // Three vertex indices per triangle; an index may be out of range in bad
    // data, and the caller checks it.
    virtual std::uint32_t GetTriangleCount() const = 0;
    virtual const std::uint32_t* GetTriangles() const = 0;
    // Texture coordinates, (u, v) per vertex; null when the mesh has none.
    virtual const float* GetUVs() const = 0;
    // Whether positions, normals and the bounding sphere change with time.
    virtual bool IsAnimated() const = 0;
    // Positions and normals at a time (milliseconds); static geometry
    // ignores the time. Normals are null when the mesh has none.
    virtual const fendrel::gfx::Vector3* GetPositions(float time) = 0;
    virtual const fendrel::gfx::Vector3* GetNormals(float time) = 0;
    virtual SBoundingSphere GetBoundingSphere(float time) = 0;
    // The vertex nearest the bounding sphere's centre at a time.
    virtual fendrel::gfx::Vector3 GetClosestVertex(float time) = 0;
};

// One translucent sub-mesh instance as the alpha pass draws it.
class IAlphaInstance {
public:
    virtual ~IAlphaInstance() = default;

    // Null when the instance has no geometry.
    virtual IAlphaGeometry* GetAlphaGeometry() = 0;
    // The owner's world matrix (row vectors, as the device takes it).
    virtual const fendrel::gfx::Matrix& GetWorldMatrix() const = 0;
    // Asked when drawing: an instance hidden now and shown later keeps its
    // place in the sorter.
    virtual bool IsVisible() const = 0;
};

}  // namespace molvar
