// A small scene that uses every record of the scene file: two materials (one
// with stages), a targeted and a free camera, a light, a plain mesh with a
// textured, coloured sub-mesh and an empty one, a child mesh, a skinned mesh
// with bones, and a clone. Shared by the file-layer tests and the fuzz seeds.
#pragma once

#include <cmath>
#include <string>

#include "bkcode/common/BKLog.h"
#include "engine/scene/SceneFile.h"
#include "io/BKStream.h"

namespace molvar::test {

// Rotates by `angle` about z and scales uniformly through the upper 3x3 block. The translation x,
// y, z takes elements 12 to 14, and element 15 is 1. For example, angle 0 and scale 1 give the
// identity with the translation added.
inline Matrix16 Transform(float angle, float scale, float x, float y, float z)
{
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, scale, 0, x, y, z, 1};
}

// Key k sits at time 0.5k, rotates by 0.3k + offset, scales by 1 + 0.25k and moves to (offset, 2k,
// -1). For example, Track(3, 0.0f) has times 0, 0.5 and 1 and scales 1, 1.25 and 1.5.
inline TransformTrackRecord Track(int keys, float offset, std::uint8_t flag = 182)
{
    TransformTrackRecord track;
    track.m_byFlag = flag;
    for (int k = 0; k < keys; ++k) {
        track.m_aTimes.push_back(0.5f * float(k));
        track.m_aMatrices.push_back(
            Transform(0.3f * float(k) + offset, 1.0f + 0.25f * float(k), offset, 2.0f * float(k), -1.0f));
    }
    return track;
}

// A grid of w x h vertices, two triangles per cell, with every stream.
inline SubMeshRecord Grid(const std::string& material, int w, int h, int keys, int format)
{
    SubMeshRecord s;
    s.m_CMaterialName = material;
    s.m_iVertexCount = w * h;
    // Two triangles per cell. A 6x5 grid has 30 vertices and 2x5x4 = 40 triangles, and a 3x3 grid
    // has 9 and 8.
    s.m_iTriangleCount = 2 * (w - 1) * (h - 1);
    s.m_iFormat = format;
    // Only a grid with more than one key is marked as sampled.
    s.m_bySampled = keys > 1;
    s.m_byTangents = 1;
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            const auto v = std::uint16_t(y * w + x);
            // From the cell's first vertex v, the cell gives triangles (v, v+w, v+1) and (v+1,
            // v+w, v+w+1). Those are six indices per cell, three per triangle.
            for (int i : {0, w, 1, 1, w, w + 1})
                s.m_aIndices.push_back(std::uint16_t(v + i));
        }
    for (int k = 0; k < keys; ++k) {
        GeometryKeyRecord key;
        key.m_fTime = float(k);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The z bump depends on the key index, so the keys of a sampled grid differ and
                // blending between them can be seen.
                const float bump = std::sin(float(x + y + k)) * 0.5f;
                key.m_aPositions.insert(key.m_aPositions.end(), {float(x) * 1.5f - 3.0f, float(y) + 10.0f, bump});
                if (s.HasNormals()) {
                    // Dividing (bump, 0, 1) by its length gives each normal unit length.
                    const float n = std::sqrt(1.0f + bump * bump);
                    key.m_aNormals.insert(key.m_aNormals.end(), {bump / n, 0.0f, 1.0f / n});
                }
                if (s.HasTexCoords())
                    key.m_aTexCoords.insert(key.m_aTexCoords.end(), {float(x) / float(w - 1), float(y) / float(h - 1)});
                if (s.HasColours())
                    key.m_aColours.push_back(0xFF000000u | std::uint32_t(x * 40) << 8 | std::uint32_t(y * 40));
            }
        s.m_aKeys.push_back(std::move(key));
    }
    return s;
}

inline SceneFile SampleScene()
{
    SceneFile scene;
    scene.m_dwSetting = 0xC0FFEE;
    scene.m_fLength = 12.5f;

    MaterialRecord plain;
    plain.m_CName = "plain";
    plain.m_CDiffuse = {0.2f, 0.4f, 0.6f, 1.0f};
    plain.m_CAmbient = {0.0f, 0.2f, 1.0f, 1.0f};
    MaterialRecord layered;
    layered.m_CName = "layered";
    layered.m_CDiffuse = {1.0f, 1.0f, 1.0f, 0.6f};
    layered.m_fOpacity = 0.6f;
    layered.m_byFlag = 7;
    layered.m_byAlphaBlending = 1;
    StageRecord stage;
    stage.m_fFactor = 0.75f;
    stage.m_aTextureNames = {"wall.png", ""};
    stage.m_aColor = {{4, 2, 0}, {1, 2, 1}};
    stage.m_aAlpha = {{2, 0, 2}, {1, 2, 1}};
    stage.m_CShaderName = "";
    // Slot 0 receives a copy of the stage before the shader fields are set. Only slot 6 gets the
    // shader name and the trailing bytes.
    layered.m_aStages[0] = stage;
    stage.m_byHasShader = 1;
    stage.m_CShaderName = "bump.vsh";
    stage.m_aTrailing = {3, 3, 4};
    layered.m_aStages[6] = stage;
    scene.m_aMaterials = {plain, layered};

    CameraRecord targeted;
    targeted.m_CName = "B";
    targeted.m_fAspect = 1.5f;
    // Each position key pairs a time with a point. The targeted camera moves from (0, 0, -10) at
    // time 0 to (5, 0, -10) at time 2.
    targeted.m_aPosition = {{0.0f, {0, 0, -10}}, {2.0f, {5, 0, -10}}};
    targeted.m_aTarget = {{0.0f, {0, 0, 0}}};
    targeted.m_aRoll = {{0.0f, 0.0f}, {1.0f, 0.5f}};
    CameraRecord free;
    free.m_CName = "A";
    // AsVersion clears the target keys of any camera whose m_iFree is non-zero.
    free.m_iFree = 1;
    free.m_aPosition = {{0.0f, {1, 2, 3}}};
    scene.m_aCameras = {targeted, free};

    LightRecord light;
    light.m_CName = "Lamp";
    light.m_CDiffuse = {1.0f, 0.9f, 0.8f, 1.0f};
    light.m_CAmbient = {0.1f, 0.1f, 0.1f, 1.0f};
    light.m_aPosition = {10, 20, -30};
    light.m_fRange = 1000.0f;
    light.m_fAttenuation0 = 1.0f;
    scene.m_aLights = {light};

    MeshRecord ground;
    ground.m_CName = "Ground";
    // Ground has three sub-meshes: a single-key 6x5 grid with every stream, an empty one, and a
    // three-key 3x3 grid. Together they give the mesh test its 48 triangles.
    ground.m_aSubMeshes.push_back(Grid("layered", 6, 5, 1, kVertexNormals | kVertexTexCoords | kVertexColours));
    SubMeshRecord empty;
    empty.m_CMaterialName = "plain";
    ground.m_aSubMeshes.push_back(empty);
    ground.m_aSubMeshes.push_back(Grid("plain", 3, 3, 3, kVertexNormals));
    ground.m_CTrack = Track(3, 0.0f);

    MeshRecord child;
    child.m_CName = "Child";
    child.m_CParentName = "Ground";
    child.m_byPlainNormals = 1;
    child.m_aSubMeshes.push_back(Grid("plain", 2, 2, 1, kVertexNormals | kVertexTexCoords));
    // Flag 0 on the child's single-key track is the byte the file test checks just before the key
    // count.
    child.m_CTrack = Track(1, 1.0f, 0);

    MeshRecord skinned;
    skinned.m_CName = "Body";
    skinned.m_iFlags = MeshRecord::kSkinned;
    skinned.m_aSubMeshes.push_back(Grid("plain", 2, 3, 1, kVertexNormals));
    skinned.m_CTrack = Track(1, 0.0f);
    // There are six skin entries, one per vertex of the 2x3 grid. Each gives bone 0 a weight of
    // 0.75 and alternately bone 0 or bone 1 a weight of 0.25.
    for (int v = 0; v < 6; ++v)
        skinned.m_aSkin.push_back({{0, 0.75f}, {v % 2, 0.25f}});
    skinned.m_aBones = {{0, Track(2, 0.1f)}, {1, Track(3, 0.2f)}};

    scene.m_aMeshes = {ground, child, skinned};
    // The clone refers to its mesh by the name "Ground" and carries its own two-key track.
    scene.m_aClones = {{"Ground_copy", "Ground", Track(2, 3.0f)}};
    return scene;
}

// What a file of the given version can carry of a scene: the fields older
// versions do not store take their defaults.
inline SceneFile AsVersion(SceneFile scene, int version)
{
    scene.m_iVersion = version;
    // Versions before 33 keep no setting for unpacked normals.
    if (version < 33)
        scene.m_byNormalsUnpacked = 0;
    // Version 25 and earlier have no clone section. Both the clones and the flag that marks the
    // section are dropped, so a read of such a file compares equal.
    if (version <= 25) {
        scene.m_aClones.clear();
        scene.m_bHasCloneSection = false;
    }
    for (CameraRecord& camera : scene.m_aCameras) {
        // Roll keys exist only from version 32 on. Free cameras lose their target keys at every
        // version.
        if (version < 32)
            camera.m_aRoll.clear();
        if (camera.m_iFree != 0)
            camera.m_aTarget.clear();
    }
    for (MeshRecord& mesh : scene.m_aMeshes) {
        // Mesh flags, skin and bones all start at version 30.
        if (version < 30) {
            mesh.m_iFlags = 0;
            mesh.m_aSkin.clear();
            mesh.m_aBones.clear();
        }
        // Plain normals need version 34 or later, and parent names need version 35.
        if (version <= 33)
            mesh.m_byPlainNormals = 0;
        if (version <= 34)
            mesh.m_CParentName.clear();
    }
    return scene;
}

// Collects what one log receives while the object lives.
class LogCapture {
public:
    using CBKLog = Brakko::Common::CBKLog;

    // Closes the log first, so that Get opens a new stream through the factory, and that stream
    // writes into m_CText. The clear afterwards drops anything written while the stream was being
    // opened.
    explicit LogCapture(CBKLog::ELog log) : m_eLog(log)
    {
        CBKLog& logs = CBKLog::Instance();
        logs.Close(log);
        // The factory captures this, so the capture must outlive every stream the log opens
        // through it.
        logs.SetFactory(log, [this] { return CBKLog::StreamPtr(new Sink(&m_CText)); });
        logs.Get(log);
        m_CText.clear();
    }
    ~LogCapture()
    {
        // The log's stream is closed while m_CText still exists. Only then is the factory removed,
        // so later opens no longer reach this object.
        CBKLog::Instance().Close(m_eLog);
        CBKLog::Instance().SetFactory(m_eLog, nullptr);
    }
    const std::string& Text() const { return m_CText; }
    void Clear() { m_CText.clear(); }

private:
    class Sink : public Brakko::IO::CBKOStream<char> {
    public:
        // m_bOpen is set directly, so the sink counts as open without any file behind it.
        explicit Sink(std::string* text) : m_pText(text) { m_bOpen = true; }
        int Write(const char* buffer, int length) override
        {
            // A length of zero or below appends nothing but is still returned as written.
            if (length > 0)
                m_pText->append(buffer, std::size_t(length));
            return length;
        }
        void Close() override {}

    private:
        std::string* m_pText;
    };

    CBKLog::ELog m_eLog;
    std::string m_CText;
};

}  // namespace molvar::test
