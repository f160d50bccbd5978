// The scene file layer: files of every version the writer makes read back as
// written, the header's refusals, the body's error texts, and damaged files
// refused without a crash.
#include "engine/scene/SceneFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "bkcode/common/BKException.h"
#include "tests/engine/scene/SceneFileSamples.h"

using namespace molvar;
using Brakko::Common::CBKLog;
using Brakko::Data::Exceptions::CBKException;
using molvar::test::LogCapture;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The message of the exception reading throws, or "" when it reads.
std::string ReadError(const Bytes& bytes, const char* name = "damaged.mvz")
{
    try {
        // The result is thrown away; only the exception message matters here.
        ReadSceneFile(bytes, name);
    } catch (const CBKException& e) {
        return e.GetMessage();
    }
    return "";
}

// Asserts that the sizes and each element agree within the tolerance, then overwrites expected
// with actual. A later exact comparison of the whole scene then passes for these values. A failed
// assertion returns from this helper before anything is overwritten.
void ExpectNear(std::vector<float>& expected, const std::vector<float>& actual, float tolerance, const char* what)
{
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(expected[i], actual[i], tolerance) << what << " " << i;
    expected = actual;
}

// Each key's matrix is compared within 2e-3 and the read values are copied back. Key times are not
// touched, so they are still compared exactly later.
void AbsorbTrack(TransformTrackRecord& expected, const TransformTrackRecord& actual)
{
    ASSERT_EQ(expected.m_aMatrices.size(), actual.m_aMatrices.size());
    for (std::size_t k = 0; k < actual.m_aMatrices.size(); ++k) {
        // The matrix is copied into a float vector so that ExpectNear can be reused, and the
        // absorbed values are copied back into the matrix.
        std::vector<float> e(expected.m_aMatrices[k].begin(), expected.m_aMatrices[k].end());
        const std::vector<float> a(actual.m_aMatrices[k].begin(), actual.m_aMatrices[k].end());
        ExpectNear(e, a, 2e-3f, "matrix");
        std::copy(e.begin(), e.end(), expected.m_aMatrices[k].begin());
    }
}

// Checks the packed streams of `actual` against `expected` within the
// writer's bounds, then copies them over, so that everything else can be
// compared exactly.
void AbsorbQuantisation(SceneFile& expected, const SceneFile& actual)
{
    // The counts are asserted equal first, because the loops below index actual with expected's
    // indices.
    ASSERT_EQ(expected.m_aMeshes.size(), actual.m_aMeshes.size());
    for (std::size_t m = 0; m < actual.m_aMeshes.size(); ++m) {
        MeshRecord& mesh = expected.m_aMeshes[m];
        ASSERT_EQ(mesh.m_aSubMeshes.size(), actual.m_aMeshes[m].m_aSubMeshes.size());
        for (std::size_t s = 0; s < mesh.m_aSubMeshes.size(); ++s) {
            auto& keys = mesh.m_aSubMeshes[s].m_aKeys;
            const auto& read = actual.m_aMeshes[m].m_aSubMeshes[s].m_aKeys;
            ASSERT_EQ(keys.size(), read.size());
            for (std::size_t k = 0; k < keys.size(); ++k) {
                // Positions span at most 20 units: 20 x 2^-14; texture
                // coordinates 1 x 2^-13; normals half an 8-bit angle step.
                ExpectNear(keys[k].m_aPositions, read[k].m_aPositions, 20.0f / 16384.0f, "positions");
                ExpectNear(keys[k].m_aTexCoords, read[k].m_aTexCoords, 1.0f / 8192.0f, "texture coordinates");
                ExpectNear(keys[k].m_aNormals, read[k].m_aNormals, 0.03f, "normals");
            }
        }
        // Tracks are packed too, so the mesh track, each bone track and each clone track are
        // absorbed in turn.
        AbsorbTrack(mesh.m_CTrack, actual.m_aMeshes[m].m_CTrack);
        for (std::size_t b = 0; b < mesh.m_aBones.size(); ++b)
            AbsorbTrack(mesh.m_aBones[b].m_CTrack, actual.m_aMeshes[m].m_aBones[b].m_CTrack);
    }
    for (std::size_t c = 0; c < expected.m_aClones.size(); ++c)
        AbsorbTrack(expected.m_aClones[c].m_CTrack, actual.m_aClones[c].m_CTrack);
}

TEST(SceneFile, EveryVersionAndPackingReadsBackWhatWasWritten)
{
    LogCapture info(CBKLog::eInfo), errors(CBKLog::eError);
    struct Case {
        int version;
        std::uint8_t compressed, normalsUnpacked;
    };
    // The versions sit on either side of each threshold in AsVersion (25/26, 29/30, 31/32, 32/33,
    // 33/34 and 34/35) and use both packed and plain streams. Unpacked normals appear only from 33
    // on.
    const Case cases[] = {{22, 0, 0}, {23, 1, 0}, {25, 1, 0}, {26, 0, 0}, {29, 0, 0}, {30, 1, 0}, {31, 0, 0},
                          {32, 1, 0}, {33, 1, 1}, {34, 1, 0}, {35, 0, 0}, {35, 1, 0}, {35, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " C " << int(c.compressed) << " N "
                                        << int(c.normalsUnpacked));
        // AsVersion removes what the version cannot store, so expected is exactly what a read of
        // that file yields.
        SceneFile expected = test::AsVersion(test::SampleScene(), c.version);
        expected.m_byCompressed = c.compressed;
        // Below version 33 the file has no place for the normals setting, so it must stay 0.
        expected.m_byNormalsUnpacked = c.version >= 33 ? c.normalsUnpacked : 0;
        const Bytes bytes = WriteSceneFile(expected);
        const SceneFileResult result = ReadSceneFile(bytes, "sample.mvz");
        ASSERT_EQ(result.m_eStatus, ESceneFileStatus::eRead);
        // Only packed files lose precision. Plain files must match without any absorbing.
        if (c.compressed)
            AbsorbQuantisation(expected, result.m_CScene);
        EXPECT_EQ(result.m_CScene, expected);
        if (!c.compressed) {
            // For plain files, writing the read scene again must give exactly the same bytes.
            EXPECT_EQ(WriteSceneFile(result.m_CScene), bytes) << "a plain file is written back byte for byte";
        }
    }
    // The one sub-mesh without vertices says so each time, and the reading goes on.
    EXPECT_NE(errors.Text().find("[molvar][submesh](Deserialize): Read number of vertices == 0. No vertex data "
                                 "read. Returning...\r\n"),
              std::string::npos);
    // The light's log line prints each coordinate with a trailing point, for example "10.".
    EXPECT_NE(info.Text().find("[molvar][light]: Read Light Lamp with Position: XYZ(10., 20., -30.).\r\n"),
              std::string::npos)
        << info.Text().substr(0, 400);
}

TEST(SceneFile, VersionsDecideTheFieldsThatExist)
{
    const SceneFile scene = test::SampleScene();
    // Version 30 adds the mesh flags: 4 bytes per mesh, nothing else.
    const Bytes v29 = WriteSceneFile(test::AsVersion(scene, 29));
    // The scene already reduced to version 29 is written at 30, so its flags, skin and bones stay
    // empty. Only the 4-byte flags field per mesh is added, which is 12 bytes for the three
    // meshes.
    const Bytes v30 = WriteSceneFile(test::AsVersion(test::AsVersion(scene, 29), 30));
    EXPECT_EQ(v30.size(), v29.size() + 4 * scene.m_aMeshes.size());
    // The packed colours of old files come back as the same bytes.
    const Bytes v30Colours = WriteSceneFile(ReadSceneFile(v30, "v30.mvz").m_CScene);
    // Reading the version-30 file and writing it again must reproduce it byte for byte.
    EXPECT_EQ(v30Colours, v30);
}

TEST(SceneFile, TheHeaderRefusesOtherFilesQuietlyAndOtherVersionsWithTwoLines)
{
    LogCapture errors(CBKLog::eError);
    Bytes bytes = WriteSceneFile(test::SampleScene());
    // The version byte sits 21 bytes past the first 4. A write at the default version is asserted
    // to put 35 there.
    const std::size_t versionAt = 4 + 21;
    ASSERT_EQ(bytes[versionAt], 35);

    // 21 lies below the oldest readable version and 36 above the current 35. Both give
    // eUnsupportedVersion and two lines: the file's version, then the reader's.
    for (int version : {21, 36}) {
        errors.Clear();
        Bytes copy = bytes;
        copy[versionAt] = std::uint8_t(version);
        EXPECT_EQ(ReadSceneFile(copy, "old.mvz").m_eStatus, ESceneFileStatus::eUnsupportedVersion);
        EXPECT_EQ(errors.Text(), "[molvar][importer]: Version in .mvz file: " + std::to_string(version) +
                                     "\r\n[molvar][importer]: Your Version: 35\r\n");
    }
    Bytes marker = bytes;
    // Overwriting byte 6 is expected to spoil the marker, and that file is refused by status, not
    // by an exception.
    marker[6] = 'X';
    EXPECT_EQ(ReadSceneFile(marker, "x.mvz").m_eStatus, ESceneFileStatus::eWrongMarker);
    // A three-byte file is too short for the marker and is refused the same way.
    EXPECT_EQ(ReadSceneFile(Bytes{21, 0, 0}, "x.mvz").m_eStatus, ESceneFileStatus::eWrongMarker);

    // Packed streams need version 23; the same scene unpacked reads at 22.
    SceneFile v22 = test::AsVersion(test::SampleScene(), 22);
    const Bytes plain = WriteSceneFile(v22);
    EXPECT_EQ(ReadSceneFile(plain, "v22.mvz").m_eStatus, ESceneFileStatus::eRead);
    Bytes packed = plain;
    packed[versionAt] = 23;
    v22.m_iVersion = 23;
    v22.m_byCompressed = 1;
    // The scene is written as a packed version-23 file, and then its version byte is lowered to
    // 22. The reader then meets packed streams in a file that claims a version without them.
    packed = WriteSceneFile(v22);
    packed[versionAt] = 22;
    EXPECT_EQ(ReadSceneFile(packed, "v22.mvz").m_eStatus, ESceneFileStatus::eCompressedTooOld);
}

TEST(SceneFile, TheCloneSectionIsReadToTheLastByteOrMissing)
{
    SceneFile scene = test::SampleScene();
    scene.m_byCompressed = 1;
    // With no clones, the section holds only its 4-byte count of 0, which is the last 4 bytes of
    // the file.
    scene.m_aClones.clear();
    const Bytes bytes = WriteSceneFile(scene);
    SceneFileResult full = ReadSceneFile(bytes, "clones.mvz");
    ASSERT_EQ(full.m_eStatus, ESceneFileStatus::eRead);
    EXPECT_TRUE(full.m_CScene.m_bHasCloneSection);

    LogCapture debug(CBKLog::eDebug);
    // Dropping those 4 bytes leaves a file that ends where the section would begin. It still reads
    // with all three meshes, m_bHasCloneSection is false, and a debug line is logged.
    const Bytes cut(bytes.begin(), bytes.end() - 4);  // the clone count of 0
    const SceneFileResult short_ = ReadSceneFile(cut, "clones.mvz");
    ASSERT_EQ(short_.m_eStatus, ESceneFileStatus::eRead);
    EXPECT_FALSE(short_.m_CScene.m_bHasCloneSection);
    EXPECT_EQ(short_.m_CScene.m_aMeshes.size(), 3u);
    EXPECT_NE(debug.Text().find("No clone information found...\r\n"), std::string::npos);
    // The missing section survives a write: that scene is written without the section and reads
    // back without it.
    EXPECT_FALSE(ReadSceneFile(WriteSceneFile(short_.m_CScene), "again.mvz").m_CScene.m_bHasCloneSection)
        << "written back without a clone section";
}

// The offset of the first occurrence of a byte pattern after `from`.
std::size_t Find(const Bytes& bytes, const void* pattern, std::size_t size, std::size_t from = 0)
{
    const auto* p = static_cast<const std::uint8_t*>(pattern);
    // The scan is linear. With no match it records a test failure and returns 0, and the test goes
    // on at offset 0.
    for (std::size_t i = from; i + size <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, p, size) == 0)
            return i;
    ADD_FAILURE() << "pattern not found";
    return 0;
}

// Copies the host's four bytes of value. Length prefixes such as "\x06\x00\x00\x00" show that
// these files store the low byte first, as a little-endian host does.
void PutInt32(Bytes& bytes, std::size_t at, std::int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(SceneFile, BodyErrorsNameTheFileThePlaceAndWhatIsWrong)
{
    LogCapture errors(CBKLog::eError);
    SceneFile scene = test::SampleScene();
    // The file is packed, so the position stream has the length, min, max and symbol-size layout
    // the offsets below walk through.
    scene.m_byCompressed = 1;
    const Bytes good = WriteSceneFile(scene);
    ASSERT_EQ(ReadError(good), "");

    // Landmarks: the ground's vertex count (6 x 5 = 30, after its material
    // name "layered"), its first packed stream (length, then min, max, S).
    const char groundName[] = "\x06\x00\x00\x00Ground";
    const std::size_t ground = Find(good, groundName, 10);
    const char layered[] = "\x07\x00\x00\x00layered";
    // The search starts at the ground mesh, so "layered" is found in its first sub-mesh and not in
    // the material record.
    const std::size_t subMesh = Find(good, layered, 11, ground);
    // Eleven bytes of name are followed by the triangle count at subMesh + 11, then the vertex
    // count 4 bytes later.
    const std::size_t triangles = subMesh + 11, vertices = triangles + 4;
    // Past the vertex count, 4 + 4 + 1 + 1 + 4 + 4 = 18 bytes come before the position stream's
    // length field.
    const std::size_t positionLength = vertices + 4 + 4 + 1 + 1 + 4 + 4;
    // The 4-byte length and 8 more bytes precede the symbol size byte.
    const std::size_t symbolSize = positionLength + 4 + 8;
    std::int32_t length;
    std::memcpy(&length, good.data() + positionLength, 4);
    // The index data starts right after the position stream: its 4-byte length field plus length
    // bytes.
    const std::size_t indices = positionLength + 4 + std::size_t(length);
    // The pattern is the first camera's name "B" with its length prefix. The two bytes before it
    // are zeroed below, and the reader then sees no cameras.
    const std::size_t cameraCount = Find(good,
                                         "\x01\x00\x00\x00"
                                         "B",
                                         5) -
                                    2;

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string message;  // expected in the exception
    };
    // Each case damages one field in a copy of good and expects a fragment of the exception
    // message.
    const std::vector<Case> cases = {
        {"no cameras", [&](Bytes& b) { b[cameraCount] = 0, b[cameraCount + 1] = 0; },
         "Number of cameras in scene is 0! Aborting."},
        {"a huge vertex count", [&](Bytes& b) { PutInt32(b, vertices, 0x7FFFFFFF); },
         "vertex count 2147483647 is negative or more than the"},
        {"a negative vertex count", [&](Bytes& b) { PutInt32(b, vertices, -5); }, "vertex count -5 is negative"},
        {"a negative triangle count", [&](Bytes& b) { PutInt32(b, triangles, -1); }, "triangle count -1 is negative"},
        {"a huge triangle count", [&](Bytes& b) { PutInt32(b, triangles, 0x40000000); }, "indices needs"},
        {"an index equal to the vertex count", [&](Bytes& b) { b[indices] = 30, b[indices + 1] = 0; },
         "index 0 is 30, not below the vertex count 30"},
        {"symbol size 0", [&](Bytes& b) { b[symbolSize] = 0; }, "positions: symbol size 0 is outside 1 to 32"},
        {"symbol size 33", [&](Bytes& b) { b[symbolSize] = 33; }, "positions: symbol size 33 is outside 1 to 32"},
        {"a wrong stream length", [&](Bytes& b) { PutInt32(b, positionLength, length - 1); }, "bytes, not"},
        {"a negative stream length", [&](Bytes& b) { PutInt32(b, positionLength, -1); }, "positions -1 is negative"},
        {"a mesh name of 1024 bytes", [&](Bytes& b) { PutInt32(b, ground, 1024); }, "Could not De-Serialize Mesh.. "},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        const std::string message = ReadError(bytes);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
    // New checks name the file, the record and the byte in the message; the
    // engine's own texts stay as they were and a log line names the file.
    Bytes bytes = good;
    PutInt32(bytes, vertices, -5);
    // The full message names the file, the check, the bytes left after the vertex count field, the
    // mesh, the sub-mesh and the byte offset. That offset is vertices + 4, just past the field.
    EXPECT_EQ(ReadError(bytes), "[molvar][importer]: damaged.mvz: vertex count -5 is negative or more than the " +
                                    std::to_string(good.size() - vertices - 4) +
                                    " bytes left can hold (mesh 0 "
                                    "\"Ground\", sub-mesh 0, byte " +
                                    std::to_string(vertices + 4) + ")");
    errors.Clear();
    bytes = good;
    // The camera check keeps the engine's text in the exception, and only the log line adds the
    // file name.
    bytes[cameraCount] = 0;
    bytes[cameraCount + 1] = 0;
    EXPECT_EQ(ReadError(bytes), "Number of cameras in scene is 0! Aborting.");
    EXPECT_NE(errors.Text().find("[molvar][importer]: damaged.mvz: Number of cameras in scene is 0! Aborting."),
              std::string::npos);
}

TEST(SceneFile, RecordsTheReaderWouldRefuseAreRefusedAtBothEnds)
{
    // Written by hand where the writer refuses: a material type, a 9-layer
    // stage, a track without keys.
    SceneFile scene = test::SampleScene();
    scene.m_aMeshes.clear();
    scene.m_aClones.clear();
    const Bytes good = WriteSceneFile(scene);
    // Without meshes and clones, the first material's type field lies 1 + 4 bytes past the version
    // byte, at offset 30.
    const std::size_t firstType = 4 + 21 + 1 + 4;
    ASSERT_EQ(good[firstType], 0);

    Bytes bytes = good;
    // Types 2 and -1 are unknown and give the engine's text. Type 1 is an FX material and gets its
    // own message naming the material.
    PutInt32(bytes, firstType, 2);
    EXPECT_EQ(ReadError(bytes), "[molvar][importer]: Unknown material type encountered...too old engine version?");
    PutInt32(bytes, firstType, 1);
    EXPECT_NE(ReadError(bytes).find("material 0 is an FX material (type 1), which this build does not read yet"),
              std::string::npos);
    PutInt32(bytes, firstType, -1);
    EXPECT_EQ(ReadError(bytes), "[molvar][importer]: Unknown material type encountered...too old engine version?");

    bytes = good;
    // The pattern is the layered material's first stage, a layer count of 2 followed by the factor
    // 0.75. The count is then raised to 9, one more than the 8 allowed.
    const std::size_t layers = Find(bytes, "\x02\x00\x00\x00\x00\x00\x40\x3f", 8);  // 2 layers, factor 0.75
    PutInt32(bytes, layers, 9);
    EXPECT_NE(ReadError(bytes).find("layer count 9 is outside 0 to 8"), std::string::npos);

    SceneFile keyless = test::SampleScene();
    keyless.m_aMeshes[1].m_CTrack.m_aTimes.clear();
    keyless.m_aMeshes[1].m_CTrack.m_aMatrices.clear();
    // The writer refuses a keyless track, so the file below is damaged by hand instead.
    EXPECT_THROW(WriteSceneFile(keyless), CBKException);
    keyless = test::SampleScene();
    const Bytes withTrack = WriteSceneFile(keyless);
    // The child's track: flag 0 then one key, just before the skinned mesh.
    const std::size_t body = Find(withTrack,
                                  "\x04\x00\x00\x00"
                                  "Body",
                                  8);
    // Stepping back from Body's name by 4, 4, 64 and 4 bytes lands on the child's key count. The
    // 64 bytes are the one 16-float matrix, and the byte before the count is the track's flag 0.
    const std::size_t count = body - 4 - 4 - 64 - 4;
    ASSERT_EQ(withTrack[count - 1], 0);
    bytes = withTrack;
    PutInt32(bytes, count, 0);
    // Key counts of 0 and -3 both keep the engine's message, which includes the count.
    EXPECT_EQ(ReadError(bytes), "[molvar][AnimationControllerTM]: Number of read keys is 0. Miserable.");
    PutInt32(bytes, count, -3);
    EXPECT_EQ(ReadError(bytes), "[molvar][AnimationControllerTM]: Number of read keys is -3. Miserable.");

    SceneFile noCamera = test::SampleScene();
    noCamera.m_aCameras.clear();
    // The writer also refuses a scene without cameras and an index of 30 in the 30-vertex grid.
    EXPECT_THROW(WriteSceneFile(noCamera), CBKException);
    SceneFile badIndex = test::SampleScene();
    badIndex.m_aMeshes[0].m_aSubMeshes[0].m_aIndices[4] = 30;
    EXPECT_THROW(WriteSceneFile(badIndex), CBKException);
}

TEST(SceneFile, EveryTruncationIsRefusedOrReadWithoutACrash)
{
    LogCapture errors(CBKLog::eError), info(CBKLog::eInfo);
    for (std::uint8_t compressed : {0, 1}) {
        SceneFile scene = test::SampleScene();
        scene.m_byCompressed = compressed;
        const Bytes bytes = WriteSceneFile(scene);
        // Every prefix shorter than the file is tried, from 0 bytes up, both packed and plain.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            const Bytes cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
            try {
                const SceneFileResult result = ReadSceneFile(cut, "cut.mvz");
                // Only the file without its clone section still reads.
                if (result.m_eStatus == ESceneFileStatus::eRead) {
                    EXPECT_FALSE(result.m_CScene.m_bHasCloneSection) << size;
                }
            } catch (const CBKException& e) {
                const std::string message = e.GetMessage();
                // A refusal must name the file or be the track-key message, which carries no file
                // name.
                ASSERT_TRUE(message.find("cut.mvz") != std::string::npos ||
                            message.find("Miserable") != std::string::npos)
                    << size << ": " << message;
            }
        }
        // Cleared between the two passes, so the info capture only holds one full sweep at a time.
        info.Clear();
    }
}

}  // namespace
