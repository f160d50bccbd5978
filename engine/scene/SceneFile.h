// SceneFile: the records of a scene file (".mvz") as plain data, with the
// reader and the writer. No device, no managers: the importer (SceneImporter)
// builds engine objects from these records; the fuzzer and the scene tool's
// `info` use them alone.
//
// Layout in short (little-endian; a string is an int32 length and its bytes):
//   marker "MOLVAR_MODEL_EXPORTER", version byte V, materials, compressed
//   byte C, [V >= 33] normals-unpacked byte N, body, [V > 25] clones.
// Every condition on V of the reader is mirrored by the writer, so files of
// any version from 22 to 35 can be made and read back. With C != 0 positions,
// texture coordinates, transform keys and (unless N, or the mesh's own
// plain-normals flag) normals are stored in the packed forms of MeshPacker.
//
// Reading refuses damage before allocating: every count and length is
// checked against the bytes left, indices against the vertex count, packed
// streams against their symbol size and byte length. Body errors throw
// CBKException "[molvar][importer]: <file>: <what> (<where>, byte <offset>)";
// the messages the engine has always used ("Number of cameras in scene is 0!
// Aborting.", the transform-track key count, the mesh name length, the
// unknown material type) are thrown as they are, after an error-log line
// naming the file and the place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace molvar {

struct StageOpsRecord {
    std::uint32_t m_dwOperation = 0;
    std::uint32_t m_dwArg1 = 0;
    std::uint32_t m_dwArg2 = 0;
    bool operator==(const StageOpsRecord&) const = default;
};

// A ShaderStage record: 0 to 8 layers.
struct StageRecord {
    float m_fFactor = 1.0f;
    std::vector<std::string> m_aTextureNames;  // one per layer
    std::vector<StageOpsRecord> m_aColor;      // one per layer
    std::vector<StageOpsRecord> m_aAlpha;      // one per layer
    std::uint8_t m_byHasShader = 0;
    std::string m_CShaderName;
    std::array<std::int32_t, 3> m_aTrailing{3, 3, 3};
    bool operator==(const StageRecord&) const = default;
};

using ColorRecord = std::array<float, 4>;  // red, green, blue, alpha

// The standard material record (type 0). Files before version 31 store the
// colours as packed ARGB words; they are held here as floats (byte / 255)
// and packed again on writing, which gives the same bytes back.
struct MaterialRecord {
    std::string m_CName;
    ColorRecord m_CDiffuse{}, m_CAmbient{}, m_CSpecular{}, m_CEmissive{};
    float m_fSpecularPower = 0.0f;
    float m_fOpacity = 1.0f;
    std::uint8_t m_byFlag = 0;
    std::uint8_t m_byAlphaBlending = 0;
    std::uint8_t m_bySpecularOn = 0;
    std::uint8_t m_byVertexColours = 0;
    std::uint32_t m_dwBlendOperation = 1;
    std::uint32_t m_dwSourceBlend = 5;
    std::uint32_t m_dwDestinationBlend = 6;
    std::array<std::optional<StageRecord>, 7> m_aStages;
    bool operator==(const MaterialRecord&) const = default;
};

struct FloatKey {
    float m_fTime = 0.0f;
    float m_fValue = 0.0f;
    bool operator==(const FloatKey&) const = default;
};

struct VectorKey {
    float m_fTime = 0.0f;
    std::array<float, 3> m_aValue{};
    bool operator==(const VectorKey&) const = default;
};

using Matrix16 = std::array<float, 16>;  // row-major, row vectors

struct TransformTrackRecord {
    std::uint8_t m_byFlag = 0;  // kept, not interpreted
    std::vector<float> m_aTimes;
    std::vector<Matrix16> m_aMatrices;  // one per time, at least one
    bool operator==(const TransformTrackRecord&) const = default;
};

struct CameraRecord {
    std::string m_CName;
    float m_fFieldOfView = 0.8f;  // horizontal, radians
    float m_fNear = 2.0f;
    float m_fFar = 5000.0f;
    float m_fAspect = 0.0f;    // 0: the back buffer's width / height
    std::int32_t m_iFree = 0;  // 0: the camera has a target track
    std::vector<VectorKey> m_aPosition;
    std::vector<VectorKey> m_aTarget;  // only when not free
    std::vector<FloatKey> m_aRoll;     // from version 32
    bool operator==(const CameraRecord&) const = default;
};

struct LightRecord {
    std::string m_CName;
    std::uint32_t m_dwType = 1;  // Direct3D: 1 point, 2 spot, 3 directional
    ColorRecord m_CDiffuse{}, m_CSpecular{}, m_CAmbient{};
    std::array<float, 3> m_aPosition{}, m_aDirection{};
    float m_fRange = 0, m_fFalloff = 0, m_fAttenuation0 = 0, m_fAttenuation1 = 0, m_fAttenuation2 = 0;
    float m_fTheta = 0, m_fPhi = 0;
    bool operator==(const LightRecord&) const = default;
};

enum : std::int32_t {
    kVertexNormals = 0x10,
    kVertexColours = 0x40,
    kVertexTexCoords = 0x700,  // any of these bits
};

// One key of a sub-mesh's vertex data.
struct GeometryKeyRecord {
    float m_fTime = 0.0f;
    std::vector<float> m_aPositions;        // 3 per vertex
    std::vector<float> m_aNormals;          // 3 per vertex, when the format has them
    std::vector<float> m_aTexCoords;        // 2 per vertex, when the format has them
    std::vector<std::uint32_t> m_aColours;  // 1 per vertex, when the format has them
    bool operator==(const GeometryKeyRecord&) const = default;
};

struct SubMeshRecord {
    std::string m_CMaterialName;
    std::int32_t m_iTriangleCount = 0;
    std::int32_t m_iVertexCount = 0;  // 0 ends the record after this field
    std::int32_t m_iFormat = 0;
    std::uint8_t m_bySampled = 0;
    std::uint8_t m_byTangents = 0;
    std::vector<std::uint16_t> m_aIndices;  // 3 per triangle, shared by all keys
    std::vector<GeometryKeyRecord> m_aKeys;
    bool operator==(const SubMeshRecord&) const = default;

    bool HasNormals() const { return (m_iFormat & kVertexNormals) != 0; }
    bool HasTexCoords() const { return (m_iFormat & kVertexTexCoords) != 0; }
    bool HasColours() const { return (m_iFormat & kVertexColours) != 0; }
};

struct SkinInfluence {
    std::int32_t m_iBone = 0;
    float m_fWeight = 0.0f;
    bool operator==(const SkinInfluence&) const = default;
};

struct BoneRecord {
    std::int32_t m_iPaletteIndex = 0;
    TransformTrackRecord m_CTrack;
    bool operator==(const BoneRecord&) const = default;
};

struct MeshRecord {
    static constexpr std::int32_t kSkinned = 0x2;
    static constexpr std::size_t kMaxNameLength = 1023;
    static constexpr std::size_t kMaxInfluences = 8;

    std::int32_t m_iFlags = 0;  // stored from version 30
    std::string m_CName;
    std::uint8_t m_byPlainNormals = 0;  // from version 34
    std::string m_CParentName;          // from version 35
    std::vector<SubMeshRecord> m_aSubMeshes;
    TransformTrackRecord m_CTrack;
    // Skinned meshes only: per vertex at most 8 influences; the bones.
    std::vector<std::vector<SkinInfluence>> m_aSkin;
    std::vector<BoneRecord> m_aBones;
    bool operator==(const MeshRecord&) const = default;

    bool IsSkinned() const { return (m_iFlags & kSkinned) != 0; }
};

struct CloneRecord {
    std::string m_CName;
    std::string m_CInstanceName;
    TransformTrackRecord m_CTrack;
    bool operator==(const CloneRecord&) const = default;
};

struct SceneFile {
    static constexpr int kVersion = 35;
    static constexpr int kOldestVersion = 22;
    static constexpr int kFirstPackedVersion = 23;

    int m_iVersion = kVersion;
    std::vector<MaterialRecord> m_aMaterials;
    std::uint8_t m_byCompressed = 0;
    std::uint8_t m_byNormalsUnpacked = 0;  // from version 33
    std::uint32_t m_dwSetting = 0;         // kept and written back
    float m_fLength = 0.0f;                // seconds
    std::vector<CameraRecord> m_aCameras;  // at least one
    std::vector<LightRecord> m_aLights;
    std::vector<MeshRecord> m_aMeshes;
    // Version 26 and later; m_bHasCloneSection false when the file ended
    // before it (the writer then writes none either).
    bool m_bHasCloneSection = true;
    std::vector<CloneRecord> m_aClones;
    bool operator==(const SceneFile&) const = default;
};

// Why a file was not read, for the cases that are no exception.
enum class ESceneFileStatus { eRead, eWrongMarker, eUnsupportedVersion, eCompressedTooOld };

struct SceneFileResult {
    ESceneFileStatus m_eStatus = ESceneFileStatus::eRead;
    SceneFile m_CScene;  // filled when read
};

// Reads a whole file. A wrong marker, a version below 22 or above 35 (both
// logged as "[molvar][importer]: Version in .mvz file: V" and "Your
// Version: 35") and packed streams before version 23 give a status; damage
// in the body throws CBKException naming fileName.
SceneFileResult ReadSceneFile(std::span<const std::uint8_t> bytes, const char* fileName);

// Reads the materials section alone (the ribbon files carry one); the
// cursor offset advances past it. Throws as ReadSceneFile.
std::vector<MaterialRecord> ReadMaterialSection(std::span<const std::uint8_t> bytes, std::size_t& offset, int version,
                                                const char* fileName);

// The largest decoding error the writer allows, as a share of a stream's
// range: positions 2^-14, texture coordinates 2^-13.
struct SceneWriteOptions {
    float m_fPositionError = 1.0f / 16384.0f;
    float m_fTexCoordError = 1.0f / 8192.0f;
};

// Writes the scene in its own version (22 to 35) and compression flags.
// Throws CBKException "[molvar][exporter]: ..." for what the reader would
// refuse: no camera, a track without keys, a version outside 22-35, packed
// streams before 23, a long mesh name, more than 8 layers, indices not below
// the vertex count, arrays whose sizes disagree with the counts.
std::vector<std::uint8_t> WriteSceneFile(const SceneFile& scene, const SceneWriteOptions& options = {});

void WriteMaterialSection(std::vector<std::uint8_t>& out, const std::vector<MaterialRecord>& materials, int version);

}  // namespace molvar
