/*
 * Prints a read scene as indented text: a header line, then materials, cameras, lights, meshes and
 * clones. Each section is a count line followed by one line per record, with material texture
 * slots, sub-meshes and tracks nested under their owners. It only reads the scene and writes to
 * the given stream.
 */
#include "tools/fendrel-scene/Info.h"

#include <algorithm>
#include <limits>

namespace fendrel::scene {

using namespace molvar;

namespace {

void PrintTrack(const char* what, const TransformTrackRecord& track, std::ostream& out)
{
    // An empty track prints "0 keys" with no time range.
    out << "    " << what << ": " << track.m_aTimes.size() << " keys";
    if (!track.m_aTimes.empty())
        out << " from " << track.m_aTimes.front() << " s to " << track.m_aTimes.back() << " s";
    out << ", flag " << int(track.m_byFlag) << "\n";
}

}  // namespace

void PrintSceneInfo(const SceneFile& scene, std::ostream& out)
{
    out << "version " << scene.m_iVersion << ", " << (scene.m_byCompressed ? "packed" : "plain");
    // "(normals plain)" only qualifies packed files.
    if (scene.m_byCompressed && scene.m_byNormalsUnpacked)
        out << " (normals plain)";
    out << ", length " << scene.m_fLength << " s, setting " << scene.m_dwSetting << "\n";

    out << scene.m_aMaterials.size() << " materials\n";
    for (const MaterialRecord& m : scene.m_aMaterials) {
        out << "  \"" << m.m_CName << "\" diffuse " << m.m_CDiffuse[0] << " " << m.m_CDiffuse[1] << " "
            << m.m_CDiffuse[2] << " " << m.m_CDiffuse[3] << ", opacity " << m.m_fOpacity
            << (m.m_byAlphaBlending ? ", alpha blending" : "") << "\n";
        for (std::size_t slot = 0; slot < m.m_aStages.size(); ++slot) {
            // Stage slots may be empty and are skipped. Each filled slot prints its index, so gaps
            // in the numbering stay visible.
            if (!m.m_aStages[slot])
                continue;
            out << "    slot " << slot << ":";
            for (const std::string& name : m.m_aStages[slot]->m_aTextureNames)
                out << " \"" << name << "\"";
            out << " shader \"" << m.m_aStages[slot]->m_CShaderName << "\"\n";
        }
    }

    out << scene.m_aCameras.size() << " cameras\n";
    for (const CameraRecord& c : scene.m_aCameras) {
        out << "  \"" << c.m_CName << "\" fov " << c.m_fFieldOfView << ", near " << c.m_fNear << ", far " << c.m_fFar
            << ", aspect " << c.m_fAspect << ", " << (c.m_iFree ? "free" : "targeted") << ", position keys "
            << c.m_aPosition.size() << ", target keys " << c.m_aTarget.size() << ", roll keys " << c.m_aRoll.size()
            << "\n";
    }

    out << scene.m_aLights.size() << " lights\n";
    for (const LightRecord& l : scene.m_aLights) {
        out << "  \"" << l.m_CName << "\" type " << l.m_dwType << " at " << l.m_aPosition[0] << " " << l.m_aPosition[1]
            << " " << l.m_aPosition[2] << ", diffuse " << l.m_CDiffuse[0] << " " << l.m_CDiffuse[1] << " "
            << l.m_CDiffuse[2] << "\n";
    }

    out << scene.m_aMeshes.size() << " meshes\n";
    for (const MeshRecord& m : scene.m_aMeshes) {
        out << "  \"" << m.m_CName << "\"";
        if (!m.m_CParentName.empty())
            out << " child of \"" << m.m_CParentName << "\"";
        out << (m.IsSkinned() ? ", skinned" : "") << ", " << m.m_aSubMeshes.size() << " sub-meshes\n";
        for (const SubMeshRecord& s : m.m_aSubMeshes) {
            out << "    material \"" << s.m_CMaterialName << "\": " << s.m_iVertexCount << " vertices, "
                << s.m_iTriangleCount << " triangles, " << s.m_aKeys.size() << " keys";
            // Bounds come from the first geometry key in the mesh's own space, without its track.
            // Positions (0, 0, 0) and (1, 2, -1) print "bounds 0 0 -1 to 1 2 0".
            if (!s.m_aKeys.empty() && !s.m_aKeys[0].m_aPositions.empty()) {
                float low[3], high[3];
                // Seeding with the largest and lowest floats lets the first vertex set both
                // corners.
                std::fill(low, low + 3, std::numeric_limits<float>::max());
                std::fill(high, high + 3, std::numeric_limits<float>::lowest());
                const std::vector<float>& p = s.m_aKeys[0].m_aPositions;
                // Positions are read in triples. A trailing one or two floats are ignored.
                for (std::size_t i = 0; i + 2 < p.size(); i += 3)
                    for (std::size_t k = 0; k < 3; ++k) {
                        low[k] = std::min(low[k], p[i + k]);
                        high[k] = std::max(high[k], p[i + k]);
                    }
                out << ", bounds " << low[0] << " " << low[1] << " " << low[2] << " to " << high[0] << " " << high[1]
                    << " " << high[2];
            }
            out << (s.HasNormals() ? ", normals" : "") << (s.HasTexCoords() ? ", uv" : "")
                << (s.HasColours() ? ", colours" : "") << (s.m_byTangents ? ", tangents" : "") << "\n";
        }
        PrintTrack("track", m.m_CTrack, out);
        // The skin line is printed only for skinned meshes, after the track.
        if (m.IsSkinned())
            out << "    skin of " << m.m_aSkin.size() << " vertices, " << m.m_aBones.size() << " bones\n";
    }

    out << scene.m_aClones.size() << " clones\n";
    // Only names are shown for clones, not their tracks.
    for (const CloneRecord& c : scene.m_aClones)
        out << "  \"" << c.m_CName << "\" of \"" << c.m_CInstanceName << "\"\n";
}

}  // namespace fendrel::scene
