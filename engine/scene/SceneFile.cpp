// Contents:
//   1. Reading: the cursor and its checks
//   2. Reading: records
//   3. Writing
#include "engine/scene/SceneFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKString.h"
#include "engine/scene/MeshPacker.h"

// The cursor copies file bytes straight into host ints and floats, and the writer copies host
// values out. Files are therefore little-endian, and a big-endian build fails to compile.
static_assert(std::endian::native == std::endian::little, "scene files are read and written as host arrays");

namespace molvar {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

// The marker is stored as a length-prefixed string without its terminating zero; ReadSceneFile
// compares the length and the text.
constexpr char kMarker[] = "MOLVAR_MODEL_EXPORTER";
// sizeof counts the terminating zero, hence the - 1.
constexpr std::size_t kMarkerLength = sizeof(kMarker) - 1;
// Every material has exactly this many stage slots, each preceded by a presence byte.
constexpr int kStageSlots = 7;
// Both the reader and the writer enforce this limit before touching any per-layer data.
constexpr int kMaxLayers = 8;
// The type word is written from version 27 on. The writer only writes kStandardMaterial, and the
// reader rejects every other value.
constexpr std::int32_t kStandardMaterial = 0;
constexpr std::int32_t kFXMaterial = 1;
// This text is thrown when a mesh or parent name is longer than MeshRecord::kMaxNameLength.
constexpr char kBadMeshText[] = "Could not De-Serialize Mesh.. ";

void LogLine(CBKLog::OutputStream& log, const std::string& line)
{
    CBKLog::Write(log, line.c_str());
    CBKLog::Write(log, "\r\n");
}

// Which streams a context packs.
struct Packing {
    bool m_bNormals = false;
    bool m_bTransforms = false;
    bool m_bPositions = false;
    bool m_bTexCoords = false;
};

// Normals are packed only when the file is compressed and the normals-unpacked byte is 0.
// Positions, texture coordinates and transforms follow the compressed byte alone. Example:
// compressed 1 with normalsUnpacked 1 packs everything except normals.
Packing PackingOf(std::uint8_t compressed, std::uint8_t normalsUnpacked)
{
    Packing packing;
    if (compressed != 0) {
        packing.m_bNormals = normalsUnpacked == 0;
        packing.m_bTransforms = packing.m_bPositions = packing.m_bTexCoords = true;
    }
    return packing;
}

// Colours up to version 30 are one 32-bit word holding alpha in the top byte, then red, green and
// blue; ColorRecord is red, green, blue, alpha in 0 to 1. Example: 0x80FF0000 gives 1, 0, 0,
// ≈0.502.
ColorRecord Unpack(std::uint32_t argb)
{
    return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
            float(argb >> 24) / 255.0f};
}

std::uint32_t Pack(const ColorRecord& c)
{
    // Values are clamped and rounded, so out-of-range floats saturate at 0 or 255, and unpacking
    // then packing a word gives the same word back.
    auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return (byte(c[3]) << 24) | (byte(c[0]) << 16) | (byte(c[1]) << 8) | byte(c[2]);
}

// --- 1. Reading: the cursor and its checks -------------------------------------

class Cursor {
public:
    // The span and the file name pointer are held, not copied, so both must outlive the cursor. A
    // null name shows as an empty string in messages.
    Cursor(std::span<const std::uint8_t> bytes, std::size_t offset, const char* fileName)
        : m_aBytes(bytes), m_uOffset(offset), m_szFile(fileName ? fileName : "")
    {}

    std::size_t Offset() const { return m_uOffset; }
    // Every read checks its size against Left before it moves the offset.
    std::size_t Left() const { return m_aBytes.size() - m_uOffset; }
    bool AtEnd() const { return m_uOffset >= m_aBytes.size(); }

    // The place named in messages, e.g. "mesh 2 \"Box\", sub-mesh 0".
    void SetWhere(std::string where) { m_CWhere = std::move(where); }
    const std::string& Where() const { return m_CWhere; }

    // Every check's message carries the file name, the current place and the byte offset; see
    // Prefix.
    [[noreturn]] void Fail(const std::string& what) const { throw CBKException(CBKString(Prefix(what).c_str())); }
    // A message the engine has always thrown: a line naming the file first.
    [[noreturn]] void FailWithText(const std::string& text) const
    {
        // The full prefixed line goes to the error log, while the exception carries only the bare
        // text.
        LogLine(CBKLog::Instance().ErrorLog(), Prefix(text));
        throw CBKException(CBKString(text.c_str()));
    }

    void Need(std::uint64_t size, const char* field) const
    {
        // Comparing with Left, instead of adding the size to the offset, means a huge 64-bit size
        // cannot wrap around.
        if (size > Left())
            Fail(std::string(field) + " needs " + std::to_string(size) + " bytes, " + std::to_string(Left()) +
                 " are left");
    }
    // A count of elements of at least minBytes each: not negative and no more
    // than the bytes left could hold.
    std::size_t Count(std::int64_t count, std::uint64_t minBytes, const char* field) const
    {
        // The count is rejected before any reserve or resize uses it, so a corrupt count fails
        // with a message instead of a huge allocation.
        if (count < 0)
            Fail(std::string(field) + " " + std::to_string(count) + " is negative");
        // The product is taken in 64 bits, and a count below 2^31 times these small minimum sizes
        // stays far from overflow. Example: 1000 elements of at least 51 bytes need 51000 bytes
        // left.
        if (std::uint64_t(count) * minBytes > Left())
            Fail(std::string(field) + " " + std::to_string(count) + " is more than the " + std::to_string(Left()) +
                 " bytes left can hold");
        return std::size_t(count);
    }

    std::uint8_t Byte(const char* field)
    {
        Need(1, field);
        return m_aBytes[m_uOffset++];
    }
    std::uint16_t UInt16(const char* field)
    {
        // Fixed-size values are copied in host byte order through Raw, which checks the remaining
        // length first.
        std::uint16_t value;
        Raw(&value, 2, field);
        return value;
    }
    std::int32_t Int32(const char* field)
    {
        std::int32_t value;
        Raw(&value, 4, field);
        return value;
    }
    std::uint32_t UInt32(const char* field)
    {
        std::uint32_t value;
        Raw(&value, 4, field);
        return value;
    }
    float Float(const char* field)
    {
        float value;
        Raw(&value, 4, field);
        return value;
    }
    // tooLong: the text thrown for a length of 1024 or more (none: no limit).
    std::string String(const char* field, const char* tooLong = nullptr)
    {
        // The length is an int32. A negative length, or an over-long one when tooLong is given,
        // fails before Need looks at the bytes.
        const std::int32_t length = Int32(field);
        if (length < 0)
            Fail(std::string(field) + " has the negative length " + std::to_string(length));
        // Only lengths above MeshRecord::kMaxNameLength throw tooLong, and a null tooLong skips
        // this check entirely.
        if (tooLong && length > std::int32_t(MeshRecord::kMaxNameLength))
            FailWithText(tooLong);
        Need(std::uint64_t(length), field);
        // The bytes are copied as they are: no terminator is expected and embedded zeros are kept.
        std::string text(reinterpret_cast<const char*>(m_aBytes.data() + m_uOffset), std::size_t(length));
        m_uOffset += std::size_t(length);
        return text;
    }
    template <class T>
    void Array(std::vector<T>& out, std::size_t count, const char* field)
    {
        // Need runs before resize, so a count the bytes cannot hold fails without allocating.
        Need(std::uint64_t(count) * sizeof(T), field);
        out.resize(count);
        Raw(out.data(), count * sizeof(T), field);
    }
    // The caller provides a buffer of at least count floats; Raw still checks the file length.
    void Floats(float* out, std::size_t count, const char* field) { Raw(out, count * sizeof(float), field); }
    // Returns a view into the file bytes, not a copy, valid only as long as those bytes are.
    std::span<const std::uint8_t> Bytes(std::size_t size, const char* field)
    {
        Need(size, field);
        std::span<const std::uint8_t> bytes = m_aBytes.subspan(m_uOffset, size);
        m_uOffset += size;
        return bytes;
    }

private:
    std::string Prefix(const std::string& what) const
    {
        // Example: "[molvar][importer]: a.mvz: layer count 9 is outside 0 to 8 (material 2, byte
        // 130)".
        std::string text = std::string("[molvar][importer]: ") + m_szFile + ": " + what + " (";
        if (!m_CWhere.empty())
            text += m_CWhere + ", ";
        // The offset is the cursor position at failure. For value checks that is just past the
        // offending field; for Need failures it is where the field would start.
        return text + "byte " + std::to_string(m_uOffset) + ")";
    }
    void Raw(void* out, std::size_t size, const char* field)
    {
        Need(size, field);
        // A zero size skips memcpy, so an empty vector's data pointer is never passed to it.
        if (size != 0)
            std::memcpy(out, m_aBytes.data() + m_uOffset, size);
        m_uOffset += size;
    }

    // A borrowed view; see the constructor.
    std::span<const std::uint8_t> m_aBytes;
    std::size_t m_uOffset;
    const char* m_szFile;
    std::string m_CWhere;
};

// --- 2. Reading: records --------------------------------------------------------

class Reader {
public:
    // The reader shares the caller's cursor, so its offset and place carry over between readers.
    // version selects the optional fields, and packing says which streams are quantised.
    Reader(Cursor& cursor, int version, Packing packing) : m_rIn(cursor), m_iVersion(version), m_CPacking(packing) {}

    StageRecord Stage()
    {
        StageRecord stage;
        const std::int32_t layers = m_rIn.Int32("layer count");
        // The layer count is bounded before any push_back or resize, which caps the per-stage
        // vectors at 8 entries.
        if (layers < 0 || layers > kMaxLayers)
            m_rIn.Fail("layer count " + std::to_string(layers) + " is outside 0 to 8");
        stage.m_fFactor = m_rIn.Float("stage factor");
        for (int j = 0; j < layers; ++j)
            stage.m_aTextureNames.push_back(m_rIn.String("layer name"));
        // One StageOpsRecord per layer: all colour blocks come first, then all alpha blocks, the
        // order Writer::Stage uses.
        stage.m_aColor.resize(std::size_t(layers));
        stage.m_aAlpha.resize(std::size_t(layers));
        for (StageOpsRecord& ops : stage.m_aColor)
            Ops(ops, "colour operation");
        for (StageOpsRecord& ops : stage.m_aAlpha)
            Ops(ops, "alpha operation");
        stage.m_byHasShader = m_rIn.Byte("shader flag");
        stage.m_CShaderName = m_rIn.String("shader name");
        // The trailer is a fixed run of int32s, as many as m_aTrailing holds.
        for (std::int32_t& value : stage.m_aTrailing)
            value = m_rIn.Int32("stage trailer");
        return stage;
    }

    ColorRecord Colour(const char* field)
    {
        // Versions above 30 store four floats in ColorRecord order; older ones store a packed ARGB
        // word (see Unpack).
        if (m_iVersion > 30) {
            ColorRecord c;
            for (float& v : c)
                v = m_rIn.Float(field);
            return c;
        }
        return Unpack(m_rIn.UInt32(field));
    }

    MaterialRecord Material()
    {
        MaterialRecord m;
        m.m_CName = m_rIn.String("material name");
        m.m_CDiffuse = Colour("diffuse colour");
        m.m_CAmbient = Colour("ambient colour");
        m.m_CSpecular = Colour("specular colour");
        m.m_CEmissive = Colour("emissive colour");
        m.m_fSpecularPower = m_rIn.Float("specular power");
        m.m_fOpacity = m_rIn.Float("opacity");
        m.m_byFlag = m_rIn.Byte("material flag");
        m.m_byAlphaBlending = m_rIn.Byte("alpha blending");
        m.m_bySpecularOn = m_rIn.Byte("specular on");
        m.m_byVertexColours = m_rIn.Byte("vertex colours");
        m.m_dwBlendOperation = m_rIn.UInt32("blend operation");
        m.m_dwSourceBlend = m_rIn.UInt32("source blend");
        m.m_dwDestinationBlend = m_rIn.UInt32("destination blend");
        for (int slot = 0; slot < kStageSlots; ++slot) {
            // Any nonzero presence byte means a stage follows; slots with a zero byte keep their
            // default.
            if (m_rIn.Byte("stage present") != 0)
                m.m_aStages[std::size_t(slot)] = Stage();
        }
        return m;
    }

    std::vector<MaterialRecord> Materials()
    {
        m_rIn.SetWhere("materials");
        // A material record takes at least its name length and 7 presence bytes.
        const std::size_t count = m_rIn.Count(m_rIn.Int32("material count"), 4 + 16 + 8 + 4 + 12 + 7, "material count");
        // The count above was bounded at 51 bytes per material: name length 4, four colours at 4
        // bytes or more each (16), two floats, four flag bytes, three blend words and seven
        // presence bytes.
        std::vector<MaterialRecord> materials;
        materials.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            m_rIn.SetWhere("material " + std::to_string(i));
            // Files before version 27 carry no type word, and every material in them is standard.
            const std::int32_t type = m_iVersion > 26 ? m_rIn.Int32("material type") : kStandardMaterial;
            // Type 1 fails with its own message, before the generic unknown-type text that every
            // other nonzero value gets.
            if (type == kFXMaterial)
                m_rIn.Fail("material " + std::to_string(i) +
                           " is an FX material (type 1), which this build does not read yet");
            if (type != kStandardMaterial)
                m_rIn.FailWithText("[molvar][importer]: Unknown material type encountered...too old engine version?");
            materials.push_back(Material());
        }
        return materials;
    }

    std::vector<FloatKey> FloatTrack(const char* field)
    {
        // Count uses 8 bytes per float key and 16 per vector key as the minimum; Array then checks
        // sizeof of the key type per key again.
        const std::size_t count = m_rIn.Count(m_rIn.Int32(field), 8, field);
        std::vector<FloatKey> keys;
        m_rIn.Array(keys, count, field);
        return keys;
    }

    std::vector<VectorKey> VectorTrack(const char* field)
    {
        const std::size_t count = m_rIn.Count(m_rIn.Int32(field), 16, field);
        std::vector<VectorKey> keys;
        m_rIn.Array(keys, count, field);
        return keys;
    }

    TransformTrackRecord TransformTrack()
    {
        TransformTrackRecord track;
        track.m_byFlag = m_rIn.Byte("track flag");
        const std::int32_t count = m_rIn.Int32("track key count");
        // A track needs at least one key. Zero or negative counts throw the engine's text with the
        // count in it.
        if (count < 1)
            m_rIn.FailWithText(
                CBKString::FromFormat("[molvar][AnimationControllerTM]: Number of read keys is %d. Miserable.", count)
                    .c_str());
        // A packed matrix takes 30 bytes and a plain one 16 floats (64 bytes), plus a 4-byte time
        // per key. Example: 10 packed keys need at least 340 bytes.
        const std::size_t matrixBytes = m_CPacking.m_bTransforms ? MeshPacker::kTransformBytes : 64;
        const std::size_t keys = m_rIn.Count(count, 4 + matrixBytes, "track key count");
        // All key times come first as one array, then all the matrices; they are not interleaved.
        m_rIn.Array(track.m_aTimes, keys, "key times");
        track.m_aMatrices.resize(keys);
        for (Matrix16& m : track.m_aMatrices) {
            if (m_CPacking.m_bTransforms)
                MeshPacker::DecodeTransform(m_rIn.Bytes(MeshPacker::kTransformBytes, "packed key").data(), m.data());
            else
                m_rIn.Floats(m.data(), 16, "key matrix");
        }
        return track;
    }

    CameraRecord Camera()
    {
        CameraRecord c;
        c.m_CName = m_rIn.String("camera name");
        c.m_fFieldOfView = m_rIn.Float("field of view");
        c.m_fNear = m_rIn.Float("near clip");
        c.m_fFar = m_rIn.Float("far clip");
        c.m_fAspect = m_rIn.Float("aspect ratio");
        c.m_iFree = m_rIn.Int32("free flag");
        c.m_aPosition = VectorTrack("position key count");
        // Only a camera whose free flag is 0 has a target track.
        if (c.m_iFree == 0)
            c.m_aTarget = VectorTrack("target key count");
        // Roll keys exist only from version 32.
        if (m_iVersion >= 32)
            c.m_aRoll = FloatTrack("roll key count");
        return c;
    }

    LightRecord Light()
    {
        LightRecord l;
        l.m_CName = m_rIn.String("light name");
        l.m_dwType = m_rIn.UInt32("light type");
        // Light colours are stored alpha first, then red, green, blue, unlike material colours.
        for (ColorRecord* c : {&l.m_CDiffuse, &l.m_CSpecular, &l.m_CAmbient}) {
            (*c)[3] = m_rIn.Float("light colour");
            (*c)[0] = m_rIn.Float("light colour");
            (*c)[1] = m_rIn.Float("light colour");
            (*c)[2] = m_rIn.Float("light colour");
        }
        for (float& v : l.m_aPosition)
            v = m_rIn.Float("light position");
        for (float& v : l.m_aDirection)
            v = m_rIn.Float("light direction");
        for (float* v : {&l.m_fRange, &l.m_fFalloff, &l.m_fAttenuation0, &l.m_fAttenuation1, &l.m_fAttenuation2,
                         &l.m_fTheta, &l.m_fPhi})
            *v = m_rIn.Float("light value");
        LogLine(CBKLog::Instance().InfoLog(),
                CBKString::FromFormat("[molvar][light]: Read Light %s with Position: XYZ(%f, %f, %f).",
                                      l.m_CName.c_str(), l.m_aPosition[0], l.m_aPosition[1], l.m_aPosition[2])
                    .c_str());
        return l;
    }

    // A float stream of count values, packed or plain.
    void Floats(std::vector<float>& out, std::size_t count, bool packed, const char* field)
    {
        // Plain streams are count raw floats with no length prefix.
        if (!packed) {
            m_rIn.Array(out, count, field);
            return;
        }
        // Packed streams carry an int32 byte length first. The length, the symbol size in the
        // header and FloatStreamBytes for count values must all agree. These checks repeat
        // DecodeFloats' own checks so that a mismatch fails with the file, place and offset.
        const std::int32_t length = m_rIn.Int32(field);
        // One byte per element rejects negative lengths and lengths past the end of the data.
        m_rIn.Count(length, 1, field);
        const std::span<const std::uint8_t> bytes = m_rIn.Bytes(std::size_t(length), field);
        const int symbolSize = MeshPacker::PeekSymbolSize(bytes);
        if (symbolSize < 1 || symbolSize > 32)
            m_rIn.Fail(std::string(field) + ": symbol size " + std::to_string(symbolSize) + " is outside 1 to 32");
        if (bytes.size() != MeshPacker::FloatStreamBytes(count, symbolSize))
            m_rIn.Fail(std::string(field) + ": " + std::to_string(count) + " values of " + std::to_string(symbolSize) +
                       " bits take " + std::to_string(MeshPacker::FloatStreamBytes(count, symbolSize)) +
                       " bytes, not " + std::to_string(bytes.size()));
        out.resize(count);
        MeshPacker::DecodeFloats(bytes, out);
    }

    void Normals(std::vector<float>& out, std::size_t count, bool packed)
    {
        if (!packed) {
            m_rIn.Array(out, count * 3, "normals");
            return;
        }
        const std::int32_t length = m_rIn.Int32("normals");
        // Packed normals have a fixed size of 2 bytes per vertex, so the stored length must equal
        // it. Comparing in 64 bits keeps a negative length from matching.
        if (std::int64_t(length) != std::int64_t(MeshPacker::NormalStreamBytes(count)))
            m_rIn.Fail(std::to_string(count) + " packed normals take " +
                       std::to_string(MeshPacker::NormalStreamBytes(count)) + " bytes, not " + std::to_string(length));
        const std::span<const std::uint8_t> bytes = m_rIn.Bytes(std::size_t(length), "normals");
        out.resize(count * 3);
        MeshPacker::DecodeNormals(bytes, out);
    }

    SubMeshRecord SubMesh(bool plainNormals)
    {
        SubMeshRecord s;
        s.m_CMaterialName = m_rIn.String("material name");
        s.m_iTriangleCount = m_rIn.Int32("triangle count");
        s.m_iVertexCount = m_rIn.Int32("vertex count");
        // A zero vertex count ends the record right after the two counts: no format, flags or keys
        // follow, and the writer stops at the same point.
        if (s.m_iVertexCount == 0) {
            LogLine(CBKLog::Instance().ErrorLog(),
                    "[molvar][submesh](Deserialize): Read number of vertices == 0. No "
                    "vertex data read. Returning...");
            return s;
        }
        // Each key holds at least 3 position values of 1 bit per vertex; the
        // indices are checked against the bytes when the first key reads them.
        if (s.m_iVertexCount < 0 || std::uint64_t(s.m_iVertexCount) * 3 > std::uint64_t(m_rIn.Left()) * 8)
            m_rIn.Fail("vertex count " + std::to_string(s.m_iVertexCount) + " is negative or more than the " +
                       std::to_string(m_rIn.Left()) + " bytes left can hold");
        // With the vertex bound above, 100 bytes left allow at most 266 vertices (3 × 266 = 798
        // bits ≤ 800). A negative triangle count fails here, while one too large fails when the
        // first key reads its indices.
        if (s.m_iTriangleCount < 0)
            m_rIn.Fail("triangle count " + std::to_string(s.m_iTriangleCount) + " is negative");
        const std::size_t n = std::size_t(s.m_iVertexCount);
        const std::size_t triangles = std::size_t(s.m_iTriangleCount);
        s.m_iFormat = m_rIn.Int32("vertex format");
        s.m_bySampled = m_rIn.Byte("sampled flag");
        s.m_byTangents = m_rIn.Byte("tangents flag");
        // Each key needs at least its 4-byte time and 4 more bytes of positions, whether plain or
        // packed.
        const std::size_t keys = m_rIn.Count(m_rIn.Int32("key count"), 4 + 4, "key count");
        // The mesh's plain-normals flag overrides the file-wide normal packing for every sub-mesh
        // of that mesh.
        const bool packedNormals = m_CPacking.m_bNormals && !plainNormals;
        s.m_aKeys.reserve(keys);
        // The sub-mesh place is saved so each key can append its number, and it is restored after
        // the loop.
        const std::string where = m_rIn.Where();
        for (std::size_t k = 0; k < keys; ++k) {
            m_rIn.SetWhere(where + ", key " + std::to_string(k));
            GeometryKeyRecord key;
            key.m_fTime = m_rIn.Float("key time");
            Floats(key.m_aPositions, n * 3, m_CPacking.m_bPositions, "positions");
            // Indices are stored once, after the first key's positions, and shared by all keys; a
            // sub-mesh with no keys has none.
            if (k == 0) {
                m_rIn.Array(s.m_aIndices, triangles * 3, "indices");
                for (std::size_t i = 0; i < s.m_aIndices.size(); ++i) {
                    // Every index must name an existing vertex of this sub-mesh.
                    if (s.m_aIndices[i] >= n)
                        m_rIn.Fail("index " + std::to_string(i) + " is " + std::to_string(s.m_aIndices[i]) +
                                   ", not below the vertex count " + std::to_string(n));
                }
            }
            // The format decides which arrays follow, in the order normals, texture coordinates,
            // colours; the writer tests the same three predicates in the same order.
            if (s.HasNormals())
                Normals(key.m_aNormals, n, packedNormals);
            if (s.HasTexCoords())
                Floats(key.m_aTexCoords, n * 2, m_CPacking.m_bTexCoords, "texture coordinates");
            // Colours are never packed.
            if (s.HasColours())
                m_rIn.Array(key.m_aColours, n, "colours");
            s.m_aKeys.push_back(std::move(key));
        }
        m_rIn.SetWhere(where);
        return s;
    }

    MeshRecord Mesh(std::size_t index)
    {
        MeshRecord m;
        m_rIn.SetWhere("mesh " + std::to_string(index));
        // Mesh flags come before the name only from version 30.
        if (m_iVersion >= 30)
            m.m_iFlags = m_rIn.Int32("mesh flags");
        // Mesh names get the length limit, and when one is too long the engine's own text is
        // thrown.
        m.m_CName = m_rIn.String("mesh name", kBadMeshText);
        const std::string where = "mesh " + std::to_string(index) + " \"" + m.m_CName + "\"";
        m_rIn.SetWhere(where);
        // The plain-normals byte exists from version 34 and the parent name from version 35; older
        // meshes keep the defaults.
        if (m_iVersion > 33)
            m.m_byPlainNormals = m_rIn.Byte("plain-normals flag");
        if (m_iVersion > 34) {
            m.m_CParentName = m_rIn.String("parent name", kBadMeshText);
        }
        // Each sub-mesh needs at least 12 bytes: the material name length and the two counts.
        const std::size_t subMeshes = m_rIn.Count(m_rIn.Int32("sub-mesh count"), 4 + 4 + 4, "sub-mesh count");
        m.m_aSubMeshes.reserve(subMeshes);
        for (std::size_t i = 0; i < subMeshes; ++i) {
            m_rIn.SetWhere(where + ", sub-mesh " + std::to_string(i));
            m.m_aSubMeshes.push_back(SubMesh(m.m_byPlainNormals != 0));
        }
        m_rIn.SetWhere(where + ", track");
        // The mesh's own track follows all of its sub-meshes.
        m.m_CTrack = TransformTrack();
        // The reader and the writer both ask IsSkinned at this point whether skin and skeleton
        // data follow.
        if (m.IsSkinned()) {
            m_rIn.SetWhere(where + ", skin");
            const std::size_t vertices = m_rIn.Count(m_rIn.Int32("skin vertex count"), 4, "skin vertex count");
            m.m_aSkin.resize(vertices);
            bool warned = false;
            for (std::vector<SkinInfluence>& influences : m.m_aSkin) {
                const std::size_t k = m_rIn.Count(m_rIn.Int32("influence count"), 8, "influence count");
                m_rIn.Array(influences, k, "influences");
                // Influences beyond kMaxInfluences are still read, which keeps the cursor aligned,
                // and then dropped. The log line appears at most once per mesh.
                if (k > MeshRecord::kMaxInfluences) {
                    influences.resize(MeshRecord::kMaxInfluences);
                    if (!warned)
                        LogLine(CBKLog::Instance().ErrorLog(),
                                "Number of bones in this vertex exceeds maximum "
                                "number of bones allowed per vertex");
                    warned = true;
                }
            }
            m_rIn.SetWhere(where + ", skeleton");
            // Each bone needs at least a 4-byte palette index, then a track with a flag byte, a
            // key count, one time and one packed matrix (43 bytes).
            const std::size_t bones = m_rIn.Count(m_rIn.Int32("bone count"), 4 + 1 + 4 + 4 + 30, "bone count");
            m.m_aBones.resize(bones);
            for (BoneRecord& bone : m.m_aBones) {
                bone.m_iPaletteIndex = m_rIn.Int32("palette index");
                bone.m_CTrack = TransformTrack();
            }
        }
        return m;
    }

    void Body(SceneFile& scene)
    {
        // The body order is setting word, length, cameras, lights, meshes; WriteSceneFile emits
        // the same order.
        m_rIn.SetWhere("scene");
        scene.m_dwSetting = m_rIn.UInt32("setting word");
        scene.m_fLength = m_rIn.Float("scene length");
        // Camera and light counts are 16-bit and get no Count check, because each item is read
        // field by field and fails on its own at the end of the data.
        const std::uint16_t cameras = m_rIn.UInt16("camera count");
        // A scene with no cameras is rejected with the engine's text.
        if (cameras == 0)
            m_rIn.FailWithText("Number of cameras in scene is 0! Aborting.");
        for (std::uint16_t i = 0; i < cameras; ++i) {
            m_rIn.SetWhere("camera " + std::to_string(i));
            scene.m_aCameras.push_back(Camera());
        }
        m_rIn.SetWhere("lights");
        const std::uint16_t lights = m_rIn.UInt16("light count");
        for (std::uint16_t i = 0; i < lights; ++i) {
            m_rIn.SetWhere("light " + std::to_string(i));
            scene.m_aLights.push_back(Light());
        }
        m_rIn.SetWhere("meshes");
        // Count bounds the reserve before any mesh is read.
        const std::size_t meshes = m_rIn.Count(m_rIn.Int32("mesh count"), 4 + 4 + 9, "mesh count");
        scene.m_aMeshes.reserve(meshes);
        for (std::size_t i = 0; i < meshes; ++i)
            scene.m_aMeshes.push_back(Mesh(i));
    }

    void Clones(SceneFile& scene)
    {
        m_rIn.SetWhere("clones");
        // A file that ends right after the meshes has no clone section. This is recorded so that
        // WriteSceneFile leaves the section out too.
        if (m_rIn.AtEnd()) {
            LogLine(CBKLog::Instance().DebugLog(), "No clone information found...");
            scene.m_bHasCloneSection = false;
            return;
        }
        // Here the data did not end, so a clone count must follow.
        const std::size_t count = m_rIn.Count(m_rIn.Int32("clone count"), 4 + 4 + 9, "clone count");
        scene.m_aClones.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            m_rIn.SetWhere("clone " + std::to_string(i));
            CloneRecord& clone = scene.m_aClones[i];
            clone.m_CName = m_rIn.String("clone name");
            clone.m_CInstanceName = m_rIn.String("instance name");
            clone.m_CTrack = TransformTrack();
        }
    }

private:
    // Each operation is three 32-bit words: the operation, then two arguments.
    void Ops(StageOpsRecord& ops, const char* field)
    {
        ops.m_dwOperation = m_rIn.UInt32(field);
        ops.m_dwArg1 = m_rIn.UInt32(field);
        ops.m_dwArg2 = m_rIn.UInt32(field);
    }

    Cursor& m_rIn;
    int m_iVersion;
    Packing m_CPacking;
};

// Logged to the error log just before the eUnsupportedVersion result is returned.
void LogVersion(int version)
{
    CBKLog::OutputStream& log = CBKLog::Instance().ErrorLog();
    LogLine(log, "[molvar][importer]: Version in .mvz file: " + std::to_string(version));
    LogLine(log, "[molvar][importer]: Your Version: " + std::to_string(SceneFile::kVersion));
}

}  // namespace

SceneFileResult ReadSceneFile(std::span<const std::uint8_t> bytes, const char* fileName)
{
    SceneFileResult result;
    Cursor in(bytes, 0, fileName);
    in.SetWhere("header");
    // A file too short for the marker length is reported as a wrong marker, not thrown.
    if (in.Left() < 4) {
        result.m_eStatus = ESceneFileStatus::eWrongMarker;
        return result;
    }
    const std::int32_t markerLength = in.Int32("marker");
    // The marker length and text are compared before they are consumed, so a file of another kind
    // gets a status instead of an exception.
    if (markerLength != std::int32_t(kMarkerLength) || in.Left() < kMarkerLength ||
        std::memcmp(bytes.data() + in.Offset(), kMarker, kMarkerLength) != 0) {
        result.m_eStatus = ESceneFileStatus::eWrongMarker;
        return result;
    }
    // Skips the marker that was just compared.
    in.Bytes(kMarkerLength, "marker");
    SceneFile& scene = result.m_CScene;
    // The version is a single unsigned byte, 0 to 255.
    scene.m_iVersion = in.Byte("version");
    if (scene.m_iVersion < SceneFile::kOldestVersion || scene.m_iVersion > SceneFile::kVersion) {
        LogVersion(scene.m_iVersion);
        result.m_eStatus = ESceneFileStatus::eUnsupportedVersion;
        return result;
    }
    {
        // Materials come before the compressed flag, so they are read with no packing.
        Reader materials(in, scene.m_iVersion, Packing{});
        scene.m_aMaterials = materials.Materials();
    }
    in.SetWhere("header");
    scene.m_byCompressed = in.Byte("compressed flag");
    // The normals-unpacked byte exists from version 33; older files keep the default.
    if (scene.m_iVersion >= 33)
        scene.m_byNormalsUnpacked = in.Byte("normals-unpacked flag");
    // This status is returned only after the materials have been read.
    if (scene.m_byCompressed != 0 && scene.m_iVersion < SceneFile::kFirstPackedVersion) {
        result.m_eStatus = ESceneFileStatus::eCompressedTooOld;
        return result;
    }
    Reader body(in, scene.m_iVersion, PackingOf(scene.m_byCompressed, scene.m_byNormalsUnpacked));
    body.Body(scene);
    // Clone sections exist only from version 26.
    if (scene.m_iVersion > 25)
        body.Clones(scene);
    else
        scene.m_bHasCloneSection = false;
    return result;
}

// Reads a material section starting at offset and moves offset past it. If a check throws, offset
// keeps its old value.
std::vector<MaterialRecord> ReadMaterialSection(std::span<const std::uint8_t> bytes, std::size_t& offset, int version,
                                                const char* fileName)
{
    Cursor in(bytes, offset, fileName);
    Reader reader(in, version, Packing{});
    std::vector<MaterialRecord> materials = reader.Materials();
    offset = in.Offset();
    return materials;
}

// --- 3. Writing -----------------------------------------------------------------

namespace {

class Writer {
public:
    // Appends to the caller's out vector in host byte order, the mirror of Cursor.
    Writer(std::vector<std::uint8_t>& out, int version, Packing packing, const SceneWriteOptions& options)
        : m_rOut(out), m_iVersion(version), m_CPacking(packing), m_COptions(options)
    {}

    // Static, so WriteSceneFile can run its checks before any Writer exists.
    [[noreturn]] static void Fail(const std::string& what)
    {
        throw CBKException(CBKString(("[molvar][exporter]: " + what).c_str()));
    }

    void Raw(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_rOut.insert(m_rOut.end(), bytes, bytes + size);
    }
    void Byte(std::uint8_t v) { m_rOut.push_back(v); }
    void UInt16(std::uint16_t v) { Raw(&v, 2); }
    void Int32(std::int32_t v) { Raw(&v, 4); }
    void UInt32(std::uint32_t v) { Raw(&v, 4); }
    void Float(float v) { Raw(&v, 4); }
    // The length goes out as an int32, then the bytes with no terminator, matching Cursor::String.
    void String(const std::string& text)
    {
        Int32(std::int32_t(text.size()));
        Raw(text.data(), text.size());
    }
    template <class T>
    void Array(const std::vector<T>& values)
    {
        Raw(values.data(), values.size() * sizeof(T));
    }

    void Colour(const ColorRecord& c)
    {
        // Mirrors Reader::Colour: 16 raw bytes of four floats from version 31, otherwise a packed
        // ARGB word that keeps only steps of 1/255.
        if (m_iVersion > 30)
            Raw(c.data(), 16);
        else
            UInt32(Pack(c));
    }

    void Stage(const StageRecord& s)
    {
        const std::size_t layers = s.m_aTextureNames.size();
        // Checked before this stage writes anything, but earlier fields are already in out.
        if (layers > std::size_t(kMaxLayers) || s.m_aColor.size() != layers || s.m_aAlpha.size() != layers)
            Fail("a stage needs 0 to 8 layers, each with a name, a colour and an alpha block");
        Int32(std::int32_t(layers));
        Float(s.m_fFactor);
        for (const std::string& name : s.m_aTextureNames)
            String(name);
        // All colour blocks, then all alpha blocks, the order Reader::Stage reads them.
        for (const std::vector<StageOpsRecord>* block : {&s.m_aColor, &s.m_aAlpha}) {
            for (const StageOpsRecord& ops : *block) {
                UInt32(ops.m_dwOperation);
                UInt32(ops.m_dwArg1);
                UInt32(ops.m_dwArg2);
            }
        }
        Byte(s.m_byHasShader);
        String(s.m_CShaderName);
        for (std::int32_t v : s.m_aTrailing)
            Int32(v);
    }

    void Materials(const std::vector<MaterialRecord>& materials)
    {
        Int32(std::int32_t(materials.size()));
        for (const MaterialRecord& m : materials) {
            // From version 27, every material is written as type 0.
            if (m_iVersion > 26)
                Int32(kStandardMaterial);
            String(m.m_CName);
            Colour(m.m_CDiffuse);
            Colour(m.m_CAmbient);
            Colour(m.m_CSpecular);
            Colour(m.m_CEmissive);
            Float(m.m_fSpecularPower);
            Float(m.m_fOpacity);
            Byte(m.m_byFlag);
            Byte(m.m_byAlphaBlending);
            Byte(m.m_bySpecularOn);
            Byte(m.m_byVertexColours);
            UInt32(m.m_dwBlendOperation);
            UInt32(m.m_dwSourceBlend);
            UInt32(m.m_dwDestinationBlend);
            // Seven slots, each a presence byte of 0 or 1, followed by the stage when it is
            // present.
            for (const std::optional<StageRecord>& stage : m.m_aStages) {
                Byte(stage ? 1 : 0);
                if (stage)
                    Stage(*stage);
            }
        }
    }

    void TransformTrack(const TransformTrackRecord& track, const std::string& owner)
    {
        // The reader needs at least one key and one matrix per time, so tracks it would reject are
        // refused here.
        if (track.m_aTimes.empty() || track.m_aTimes.size() != track.m_aMatrices.size())
            Fail(owner + ": a transform track needs at least one key and a matrix per key time");
        Byte(track.m_byFlag);
        Int32(std::int32_t(track.m_aTimes.size()));
        // All times, then all matrices, matching Reader::TransformTrack.
        Array(track.m_aTimes);
        for (const Matrix16& m : track.m_aMatrices) {
            if (m_CPacking.m_bTransforms) {
                // Packing drops the fourth column and the low mantissa bits of each length and
                // translation, so a round trip is not exact.
                const auto packed = MeshPacker::EncodeTransform(m.data());
                Raw(packed.data(), packed.size());
            } else {
                Raw(m.data(), sizeof(m));
            }
        }
    }

    void Camera(const CameraRecord& c)
    {
        String(c.m_CName);
        Float(c.m_fFieldOfView);
        Float(c.m_fNear);
        Float(c.m_fFar);
        Float(c.m_fAspect);
        Int32(c.m_iFree);
        Int32(std::int32_t(c.m_aPosition.size()));
        Array(c.m_aPosition);
        // Target keys are written only for cameras whose free flag is 0, and roll keys only from
        // version 32, as Reader::Camera expects.
        if (c.m_iFree == 0) {
            Int32(std::int32_t(c.m_aTarget.size()));
            Array(c.m_aTarget);
        }
        if (m_iVersion >= 32) {
            Int32(std::int32_t(c.m_aRoll.size()));
            Array(c.m_aRoll);
        }
    }

    void Light(const LightRecord& l)
    {
        String(l.m_CName);
        UInt32(l.m_dwType);
        // Alpha first, matching Reader::Light.
        for (const ColorRecord* c : {&l.m_CDiffuse, &l.m_CSpecular, &l.m_CAmbient}) {
            Float((*c)[3]);
            Float((*c)[0]);
            Float((*c)[1]);
            Float((*c)[2]);
        }
        Raw(l.m_aPosition.data(), 12);
        Raw(l.m_aDirection.data(), 12);
        for (float v :
             {l.m_fRange, l.m_fFalloff, l.m_fAttenuation0, l.m_fAttenuation1, l.m_fAttenuation2, l.m_fTheta, l.m_fPhi})
            Float(v);
    }

    // share is a fraction of the value range, and the error bound is range times share. Example:
    // positions from -2 to 6 with share 0.001 allow an error of 0.008.
    void Floats(const std::vector<float>& values, bool packed, float share)
    {
        if (!packed) {
            Array(values);
            return;
        }
        float range = 0.0f;
        if (!values.empty()) {
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            range = *high - *low;
        }
        // Equal values need no precision at all (any bound keeps S at 4).
        const float error = range > 0.0f ? range * share : 1.0f;
        const std::vector<std::uint8_t> bytes = MeshPacker::EncodeFloats(values, error);
        // Each packed stream is preceded by its byte length, which Reader::Floats checks against
        // FloatStreamBytes.
        Int32(std::int32_t(bytes.size()));
        Raw(bytes.data(), bytes.size());
    }

    void SubMesh(const SubMeshRecord& s, bool plainNormals, const std::string& owner)
    {
        String(s.m_CMaterialName);
        Int32(s.m_iTriangleCount);
        Int32(s.m_iVertexCount);
        // The same early stop as Reader::SubMesh: a zero vertex count writes nothing after the
        // counts.
        if (s.m_iVertexCount == 0)
            return;
        const std::size_t n = std::size_t(std::max(s.m_iVertexCount, 0));
        // Indices travel with the first key; a sub-mesh without keys has none.
        const std::size_t indexCount = s.m_aKeys.empty() ? 0 : 3 * std::size_t(std::max(s.m_iTriangleCount, 0));
        // These checks run before the format word is written, but the name and counts are already
        // in out.
        if (s.m_iVertexCount < 0 || s.m_iTriangleCount < 0 || s.m_aIndices.size() != indexCount)
            Fail(owner + ": the counts disagree with the indices");
        // The same rule the reader enforces on each index.
        for (std::uint16_t index : s.m_aIndices) {
            if (index >= n)
                Fail(owner + ": an index is not below the vertex count");
        }
        Int32(s.m_iFormat);
        Byte(s.m_bySampled);
        Byte(s.m_byTangents);
        Int32(std::int32_t(s.m_aKeys.size()));
        for (std::size_t k = 0; k < s.m_aKeys.size(); ++k) {
            const GeometryKeyRecord& key = s.m_aKeys[k];
            // Every key must hold full arrays for the format; a short array would shift every
            // later field the reader sees.
            if (key.m_aPositions.size() != 3 * n || (s.HasNormals() && key.m_aNormals.size() != 3 * n) ||
                (s.HasTexCoords() && key.m_aTexCoords.size() != 2 * n) ||
                (s.HasColours() && key.m_aColours.size() != n))
                Fail(owner + ": a key's arrays disagree with the vertex count and format");
            Float(key.m_fTime);
            Floats(key.m_aPositions, m_CPacking.m_bPositions, m_COptions.m_fPositionError);
            // Indices go after the first key's positions, where Reader::SubMesh expects them.
            if (k == 0)
                Array(s.m_aIndices);
            if (s.HasNormals()) {
                // Normals are packed only when the file packs them and the mesh's plain-normals
                // byte is 0. The length prefix is then 2 bytes per normal.
                if (m_CPacking.m_bNormals && !plainNormals) {
                    const std::vector<std::uint8_t> bytes = MeshPacker::EncodeNormals(key.m_aNormals);
                    Int32(std::int32_t(bytes.size()));
                    Raw(bytes.data(), bytes.size());
                } else {
                    Array(key.m_aNormals);
                }
            }
            if (s.HasTexCoords())
                Floats(key.m_aTexCoords, m_CPacking.m_bTexCoords, m_COptions.m_fTexCoordError);
            if (s.HasColours())
                Array(key.m_aColours);
        }
    }

    void Mesh(const MeshRecord& m)
    {
        // The same limit Reader::Mesh applies, so a written name never triggers the reader's
        // too-long text. The message shows at most 64 bytes of the name.
        if (m.m_CName.size() > MeshRecord::kMaxNameLength || m.m_CParentName.size() > MeshRecord::kMaxNameLength)
            Fail("mesh \"" + m.m_CName.substr(0, 64) + "\": names must be shorter than 1024 bytes");
        const std::string owner = "mesh \"" + m.m_CName + "\"";
        if (m_iVersion >= 30)
            Int32(m.m_iFlags);
        String(m.m_CName);
        if (m_iVersion > 33)
            Byte(m.m_byPlainNormals);
        if (m_iVersion > 34)
            String(m.m_CParentName);
        Int32(std::int32_t(m.m_aSubMeshes.size()));
        for (const SubMeshRecord& s : m.m_aSubMeshes)
            SubMesh(s, m.m_byPlainNormals != 0, owner);
        TransformTrack(m.m_CTrack, owner);
        if (m.IsSkinned()) {
            // Influence counts are written in full, but the reader keeps at most kMaxInfluences
            // per vertex, so the extra influences do not survive a round trip.
            Int32(std::int32_t(m.m_aSkin.size()));
            for (const std::vector<SkinInfluence>& influences : m.m_aSkin) {
                Int32(std::int32_t(influences.size()));
                Array(influences);
            }
            Int32(std::int32_t(m.m_aBones.size()));
            for (const BoneRecord& bone : m.m_aBones) {
                Int32(bone.m_iPaletteIndex);
                TransformTrack(bone.m_CTrack, owner + " bone");
            }
        }
    }

private:
    std::vector<std::uint8_t>& m_rOut;
    int m_iVersion;
    Packing m_CPacking;
    SceneWriteOptions m_COptions;
};

}  // namespace

void WriteMaterialSection(std::vector<std::uint8_t>& out, const std::vector<MaterialRecord>& materials, int version)
{
    // Writes materials with no packing and default options. If a check throws, out keeps the bytes
    // already appended.
    Writer(out, version, Packing{}, {}).Materials(materials);
}

std::vector<std::uint8_t> WriteSceneFile(const SceneFile& scene, const SceneWriteOptions& options)
{
    const int version = scene.m_iVersion;
    // These checks run before anything is written. Later per-record checks can still throw, and
    // the local out is then discarded.
    if (version < SceneFile::kOldestVersion || version > SceneFile::kVersion)
        Writer::Fail("version " + std::to_string(version) + " is outside 22 to 35");
    if (scene.m_byCompressed != 0 && version < SceneFile::kFirstPackedVersion)
        Writer::Fail("packed streams need version 23 or later");
    // The counts are written as 16 bits, hence the 65535 cap; at least one camera is needed
    // because the reader rejects zero.
    if (scene.m_aCameras.empty() || scene.m_aCameras.size() > 0xFFFF || scene.m_aLights.size() > 0xFFFF)
        Writer::Fail("a scene needs 1 to 65535 cameras and at most 65535 lights");

    std::vector<std::uint8_t> out;
    // The header writer uses no packing: marker, version, materials, compressed byte and, from
    // version 33, the normals-unpacked byte.
    Writer header(out, version, Packing{}, options);
    // The marker is written as a length-prefixed string, the form ReadSceneFile compares.
    header.String(kMarker);
    header.Byte(std::uint8_t(version));
    header.Materials(scene.m_aMaterials);
    header.Byte(scene.m_byCompressed);
    if (version >= 33)
        header.Byte(scene.m_byNormalsUnpacked);

    // Before version 33 the normals-unpacked byte is not in the file, so it is taken as 0 here,
    // and normals are packed whenever the file is compressed.
    Writer body(out, version, PackingOf(scene.m_byCompressed, version >= 33 ? scene.m_byNormalsUnpacked : 0), options);
    body.UInt32(scene.m_dwSetting);
    body.Float(scene.m_fLength);
    body.UInt16(std::uint16_t(scene.m_aCameras.size()));
    for (const CameraRecord& c : scene.m_aCameras)
        body.Camera(c);
    body.UInt16(std::uint16_t(scene.m_aLights.size()));
    for (const LightRecord& l : scene.m_aLights)
        body.Light(l);
    body.Int32(std::int32_t(scene.m_aMeshes.size()));
    for (const MeshRecord& m : scene.m_aMeshes)
        body.Mesh(m);
    // Clones are written only when the scene has a clone section. Without one the file ends after
    // the meshes, which the reader takes as no clones.
    if (version > 25 && scene.m_bHasCloneSection) {
        body.Int32(std::int32_t(scene.m_aClones.size()));
        for (const CloneRecord& clone : scene.m_aClones) {
            body.String(clone.m_CName);
            body.String(clone.m_CInstanceName);
            body.TransformTrack(clone.m_CTrack, "clone \"" + clone.m_CName + "\"");
        }
    }
    return out;
}

}  // namespace molvar
