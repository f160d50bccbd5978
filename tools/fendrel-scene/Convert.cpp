// What this first converter covers: triangulated static meshes (one Mesh
// per node with meshes, a sub-mesh per assimp mesh, parent = the nearest
// mesh ancestor, a one-key track relative to it), nodes that reuse another
// node's meshes as clones with a world track, materials with their diffuse
// texture, cameras and lights (or a framing camera and a white point light).
// Animation, skinning and morph targets are not converted yet: a skinned or
// animated model converts as its rest pose, with a warning.
#include "tools/fendrel-scene/Convert.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace fendrel::scene {

using namespace molvar;
namespace fs = std::filesystem;

namespace {

// Direct3D values the stage records carry.
constexpr std::uint32_t kTopSelectArg1 = 2, kTopModulate = 4;
// Texture-argument values: each stage below combines the texture (kTaTexture) with the diffuse
// colour (kTaDiffuse).
constexpr std::uint32_t kTaDiffuse = 0, kTaTexture = 2;
// Light type values for LightRecord::m_dwType. Lights maps assimp's directional and spot types
// onto the last two and every other non-ambient type onto kLightPoint.
constexpr std::uint32_t kLightPoint = 1, kLightSpot = 2, kLightDirectional = 3;

// assimp's matrices act on column vectors; ours on row vectors.
Matrix16 RowMatrix(const aiMatrix4x4& a)
{
    // Transposes the matrix. assimp stores a1..a4 as its first row, and here column a is listed
    // first. A translation held in a4, b4, c4 therefore lands at indices 12, 13 and 14.
    return {a.a1, a.b1, a.c1, a.d1, a.a2, a.b2, a.c2, a.d2, a.a3, a.b3, a.c3, a.d3, a.a4, a.b4, a.c4, a.d4};
}

// Keeps what follows the last '/' or '\\'. For example, "maps\\wood.png" gives "wood.png", a path
// with no separator comes back whole, and a trailing separator gives an empty string.
std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty wanted name takes the fallback. Suffixes _1, _2 and so on are tried until one is free,
// and the result is recorded in taken. Asking for "Box" three times gives "Box", "Box_1" and
// "Box_2". An empty name with the fallback "mesh" gives "mesh", then "mesh_1".
std::string Unique(const std::string& wanted, std::set<std::string>& taken, const char* fallback)
{
    std::string base = wanted.empty() ? fallback : wanted;
    std::string name = base;
    for (int n = 1; taken.count(name); ++n)
        name = base + "_" + std::to_string(n);
    taken.insert(name);
    return name;
}

// Builds one colour and one alpha operation per texture, in parallel with m_aTextureNames. Colour
// is the texture modulated by the diffuse colour, and alpha is the texture's own alpha. An empty
// list gives a stage with no textures.
StageRecord TextureStage(const std::vector<std::string>& textures)
{
    StageRecord stage;
    for (const std::string& name : textures) {
        stage.m_aTextureNames.push_back(name);
        stage.m_aColor.push_back({kTopModulate, kTaTexture, kTaDiffuse});
        stage.m_aAlpha.push_back({kTopSelectArg1, kTaTexture, kTaDiffuse});
    }
    return stage;
}

// Fills a SceneFile from an imported aiScene. It holds references to the options, the source, the
// target scene and the warning list, so it must not outlive any of them. Run is its only entry
// point.
class Converter {
public:
    Converter(const ConvertOptions& options, const aiScene& source, SceneFile& scene, std::vector<std::string>& warnings)
        : m_rOptions(options), m_rSource(source), m_rScene(scene), m_rWarnings(warnings)
    {
    }

    void Run()
    {
        // Starts from an empty record so nothing from a previous scene survives.
        m_rScene = SceneFile{};
        m_rScene.m_byCompressed = m_rOptions.m_bPacked ? 1 : 0;
        if (m_rSource.mNumAnimations > 0)
            m_rWarnings.push_back("animations are not converted yet: the rest pose is written");
        // Materials come first. SubMesh looks up material names by assimp's material index, which
        // only matches because records are pushed in the same order.
        for (unsigned m = 0; m < m_rSource.mNumMaterials; ++m)
            Material(*m_rSource.mMaterials[m]);
        // Node fills m_aNodeGlobals and the world bounds, and Cameras reads both, so Node must run
        // before Cameras. Lights must follow Cameras, because its fallback light is placed at the
        // first camera.
        Node(*m_rSource.mRootNode, aiMatrix4x4(), "", aiMatrix4x4());
        Cameras();
        Lights();
    }

private:
    // Keys missing from the source keep the MaterialRecord defaults. Diffuse is the exception and
    // falls back to opaque white.
    void Material(const aiMaterial& source)
    {
        MaterialRecord m;
        aiString name;
        source.Get(AI_MATKEY_NAME, name);
        m.m_CName = Unique(name.C_Str(), m_aMaterialNames, "material");
        aiColor4D colour(1, 1, 1, 1);
        if (source.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS)
            m.m_CDiffuse = {colour.r, colour.g, colour.b, 1.0f};
        else
            m.m_CDiffuse = {1, 1, 1, 1};
        if (source.Get(AI_MATKEY_COLOR_AMBIENT, colour) == AI_SUCCESS)
            m.m_CAmbient = {colour.r, colour.g, colour.b, 1.0f};
        if (source.Get(AI_MATKEY_COLOR_SPECULAR, colour) == AI_SUCCESS)
            m.m_CSpecular = {colour.r, colour.g, colour.b, 1.0f};
        if (source.Get(AI_MATKEY_COLOR_EMISSIVE, colour) == AI_SUCCESS)
            m.m_CEmissive = {colour.r, colour.g, colour.b, 1.0f};
        float value = 0.0f;
        if (source.Get(AI_MATKEY_SHININESS, value) == AI_SUCCESS)
            m.m_fSpecularPower = value;
        // Specular is switched on from the shininess: either the source value or the record's
        // default when no shininess was found.
        m.m_bySpecularOn = m.m_fSpecularPower > 0.0f ? 1 : 0;
        if (source.Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS)
            m.m_fOpacity = std::clamp(value, 0.0f, 1.0f);
        m.m_CDiffuse[3] = m.m_fOpacity;

        const std::string diffuse = Texture(source, aiTextureType_DIFFUSE);
        const std::string alpha = Texture(source, aiTextureType_OPACITY);
        // A blended material puts diffuse, then the opacity map, in slot 6. When there is no
        // opacity map, the diffuse texture is repeated. Diffuse "a.png" with opacity map "m.png"
        // gives {"a.png", "m.png"}. Only "a.png" at opacity 0.5 gives {"a.png", "a.png"}. Only
        // "m.png" gives {"m.png"}. With neither texture, the single empty entry is popped, leaving
        // a stage with no textures.
        if (m.m_fOpacity < 1.0f || !alpha.empty()) {
            m.m_byAlphaBlending = 1;
            std::vector<std::string> layers;
            if (!diffuse.empty())
                layers.push_back(diffuse);
            layers.push_back(alpha.empty() ? diffuse : alpha);
            if (layers.back().empty())
                layers.pop_back();
            m.m_aStages[6] = TextureStage(layers);
        } else {
            // Opaque materials get the same one-texture (or empty) stage in both slot 0 and slot
            // 1.
            const std::vector<std::string> layers = diffuse.empty() ? std::vector<std::string>{}
                                                                    : std::vector<std::string>{diffuse};
            m.m_aStages[0] = TextureStage(layers);
            m.m_aStages[1] = TextureStage(layers);
        }
        m_rScene.m_aMaterials.push_back(std::move(m));
    }

    // The texture's base name, copied beside the output when found.
    std::string Texture(const aiMaterial& source, aiTextureType type)
    {
        aiString path;
        // Only the first texture of the requested type is used.
        if (source.GetTextureCount(type) == 0 || source.GetTexture(type, 0, &path) != AI_SUCCESS)
            return "";
        const std::string raw = path.C_Str();
        // A leading '*' is assimp's reference to a texture embedded in the model file, not a path.
        if (!raw.empty() && raw[0] == '*') {
            m_rWarnings.push_back("embedded texture " + raw + " is not converted yet");
            return "";
        }
        const std::string base = BaseName(raw);
        // m_aCopied remembers every base name already handled, including ones that were not found.
        // A later material using the same name returns at once, without a second copy or a second
        // warning.
        if (m_aCopied.count(base))
            return base;
        // The search order is the model's own directory first, then each --texture-path in the
        // order given. The first regular file found wins.
        std::vector<fs::path> places{m_rOptions.m_CModel.parent_path()};
        places.insert(places.end(), m_rOptions.m_aTexturePaths.begin(), m_rOptions.m_aTexturePaths.end());
        for (const fs::path& dir : places) {
            std::error_code ec;
            const fs::path found = dir / base;
            if (fs::is_regular_file(found, ec)) {
                const fs::path target = m_rOptions.m_COutput.parent_path() / base;
                // No copy is made when the found file is the target itself, for example when the
                // output is written beside the model.
                if (!fs::equivalent(found, target, ec))
                    fs::copy_file(found, target, fs::copy_options::overwrite_existing, ec);
                // ec reports a failure from equivalent or copy_file. The name is still returned,
                // so the material refers to it.
                if (ec)
                    m_rWarnings.push_back("texture " + base + " could not be copied: " + ec.message());
                m_aCopied.insert(base);
                return base;
            }
        }
        m_rWarnings.push_back("texture " + base + " not found beside the model or in a texture path; name kept");
        m_aCopied.insert(base);
        return base;
    }

    // All vertices go into a single geometry key. Positions and normals take three floats per
    // vertex, UVs take two floats from channel 0 only, and colours take one packed word from
    // channel 0.
    SubMeshRecord SubMesh(const aiMesh& mesh)
    {
        SubMeshRecord s;
        // at throws std::out_of_range if no material record exists for the index. Run converts all
        // materials before any mesh, which prevents this.
        s.m_CMaterialName = m_rScene.m_aMaterials.at(mesh.mMaterialIndex).m_CName;
        const std::size_t n = mesh.mNumVertices;
        s.m_iVertexCount = int(n);
        // Normals are always flagged, because missing normals are filled with (0, 1, 0) below. The
        // other two flags follow the same checks that decide whether UVs and colours are written.
        s.m_iFormat = kVertexNormals | (mesh.HasTextureCoords(0) ? 0x100 : 0) | (mesh.HasVertexColors(0) ? kVertexColours : 0);
        GeometryKeyRecord key;
        for (std::size_t i = 0; i < n; ++i) {
            const aiVector3D& p = mesh.mVertices[i];
            key.m_aPositions.insert(key.m_aPositions.end(), {p.x, p.y, p.z});
            const aiVector3D normal = mesh.HasNormals() ? mesh.mNormals[i] : aiVector3D(0, 1, 0);
            key.m_aNormals.insert(key.m_aNormals.end(), {normal.x, normal.y, normal.z});
            if (mesh.HasTextureCoords(0))
                key.m_aTexCoords.insert(key.m_aTexCoords.end(), {mesh.mTextureCoords[0][i].x, mesh.mTextureCoords[0][i].y});
            if (mesh.HasVertexColors(0)) {
                const aiColor4D& c = mesh.mColors[0][i];
                // Each channel is clamped to 0..1 and then rounded. 0.5 becomes lround(127.5) =
                // 128, and 1.2 becomes 255. The channels are packed as A, R, G, B from the top
                // byte down, so opaque red is 0xFFFF0000.
                auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
                key.m_aColours.push_back(byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b));
            }
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            // Faces that are not triangles are dropped, so the triangle count comes from the
            // indices kept rather than from mNumFaces.
            if (face.mNumIndices != 3)
                continue;
            for (unsigned k = 0; k < 3; ++k)
                s.m_aIndices.push_back(std::uint16_t(face.mIndices[k]));
        }
        s.m_iTriangleCount = int(s.m_aIndices.size() / 3);
        s.m_aKeys.push_back(std::move(key));
        return s;
    }

    // ancestor: the name of the nearest node above that became a mesh ("" for
    // none), with its world transform.
    void Node(const aiNode& node, const aiMatrix4x4& parentGlobal, std::string ancestor, aiMatrix4x4 ancestorGlobal)
    {
        // assimp multiplies column-vector matrices, so the parent's world matrix goes on the left.
        const aiMatrix4x4 global = parentGlobal * node.mTransformation;
        // Cameras and lights find their transform through this map by name. When two nodes share a
        // name, the one visited later in depth-first order wins.
        m_aNodeGlobals[node.mName.C_Str()] = global;
        std::vector<unsigned> triangleMeshes;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            const aiMesh& mesh = *m_rSource.mMeshes[node.mMeshes[i]];
            // Only meshes with triangles and at least one vertex count. A node whose meshes are
            // all points or lines becomes neither a mesh nor a clone.
            if ((mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) && mesh.mNumVertices > 0)
                triangleMeshes.push_back(node.mMeshes[i]);
            // The bone warning is given once per conversion, however many skinned meshes there
            // are.
            if (mesh.HasBones() && !m_bWarnedBones) {
                m_rWarnings.push_back("skinned meshes are not converted yet: the rest pose is written");
                m_bWarnedBones = true;
            }
        }
        // The key is the exact ordered list of assimp mesh indices. {2, 3} matches only a node
        // that showed {2, 3}, not one that showed {3, 2} or {2}. Empty lists are never stored.
        const auto reused = m_aMeshesBySource.find(triangleMeshes);
        if (!triangleMeshes.empty() && reused != m_aMeshesBySource.end()) {
            // Another node shows the same meshes: a clone of that instance.
            CloneRecord clone;
            clone.m_CInstanceName = reused->second;
            // Clones draw from the same name set as meshes, so names are unique across both lists.
            clone.m_CName = Unique(node.mName.C_Str(), m_aMeshNames, "clone");
            clone.m_CTrack.m_aTimes = {0.0f};
            // A clone gets a world-space track. It also does not become an ancestor, so this
            // node's children keep the mesh ancestor from above.
            clone.m_CTrack.m_aMatrices = {RowMatrix(global)};
            m_rScene.m_aClones.push_back(std::move(clone));
        } else if (!triangleMeshes.empty()) {
            MeshRecord mesh;
            mesh.m_CName = Unique(node.mName.C_Str(), m_aMeshNames, "mesh");
            mesh.m_byPlainNormals = m_rOptions.m_bPlainNormals ? 1 : 0;
            mesh.m_CParentName = ancestor;
            for (unsigned index : triangleMeshes)
                mesh.m_aSubMeshes.push_back(SubMesh(*m_rSource.mMeshes[index]));
            // The track is relative to the nearest mesh ancestor. If the ancestor sits at world
            // (5, 0, 0) and this node at (7, 0, 0), the key holds a translation of (2, 0, 0).
            const aiMatrix4x4 relative = ancestor.empty() ? global : aiMatrix4x4(ancestorGlobal).Inverse() * global;
            mesh.m_CTrack.m_aTimes = {0.0f};
            mesh.m_CTrack.m_aMatrices = {RowMatrix(relative)};
            // Registers this mesh list so later nodes showing the same meshes become clones of it.
            m_aMeshesBySource[triangleMeshes] = mesh.m_CName;
            for (const SubMeshRecord& sub : mesh.m_aSubMeshes) {
                const std::vector<float>& p = sub.m_aKeys[0].m_aPositions;
                // World-space bounds grow only from converted meshes' vertices, not from clones.
                // The fallback camera in Cameras frames them.
                for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
                    const aiVector3D w = global * aiVector3D(p[i], p[i + 1], p[i + 2]);
                    m_CLow = {std::min(m_CLow.x, w.x), std::min(m_CLow.y, w.y), std::min(m_CLow.z, w.z)};
                    m_CHigh = {std::max(m_CHigh.x, w.x), std::max(m_CHigh.y, w.y), std::max(m_CHigh.z, w.z)};
                }
            }
            // Children of this node take this mesh as their parent. Nodes with no triangle mesh
            // pass the ancestor through unchanged, so a parent can be several levels up.
            ancestor = mesh.m_CName;
            ancestorGlobal = global;
            m_rScene.m_aMeshes.push_back(std::move(mesh));
        }
        for (unsigned c = 0; c < node.mNumChildren; ++c)
            Node(*node.mChildren[c], global, ancestor, ancestorGlobal);
    }

    // assimp 5.2's left-handed step mirrors nodes but not the local vectors
    // of cameras and lights.
    static aiVector3D Mirror(const aiVector3D& v) { return {v.x, v.y, -v.z}; }

    aiMatrix4x4 GlobalOf(const aiString& name) const
    {
        const auto found = m_aNodeGlobals.find(name.C_Str());
        // Identity when no node has that name.
        return found == m_aNodeGlobals.end() ? aiMatrix4x4() : found->second;
    }

    void Cameras()
    {
        std::set<std::string> names;
        for (unsigned i = 0; i < m_rSource.mNumCameras; ++i) {
            const aiCamera& source = *m_rSource.mCameras[i];
            const aiMatrix4x4 global = GlobalOf(source.mName);
            CameraRecord camera;
            camera.m_CName = Unique(source.mName.C_Str(), names, "camera");
            if (source.mOrthographicWidth > 0.0f)
                m_rWarnings.push_back("camera " + camera.m_CName + " is orthographic: written as a perspective one");
            // A field of view that is not positive is replaced by 0.8.
            camera.m_fFieldOfView = source.mHorizontalFOV > 0.0f ? source.mHorizontalFOV : 0.8f;
            camera.m_fNear = source.mClipPlaneNear;
            camera.m_fFar = source.mClipPlaneFar;
            camera.m_fAspect = source.mAspect;
            const aiVector3D eye = global * Mirror(source.mPosition);
            // The target is the eye plus the look direction, both in the node's local space,
            // transformed as a single point by the node's world matrix.
            const aiVector3D target = global * (Mirror(source.mPosition) + Mirror(source.mLookAt));
            camera.m_aPosition = {{0.0f, {eye.x, eye.y, eye.z}}};
            camera.m_aTarget = {{0.0f, {target.x, target.y, target.z}}};
            m_rScene.m_aCameras.push_back(std::move(camera));
        }
        // The framing camera is added only when the model has no cameras.
        if (!m_rScene.m_aCameras.empty())
            return;
        // One that frames the bounding sphere from -z.
        const aiVector3D centre = m_CLow.x <= m_CHigh.x ? (m_CLow + m_CHigh) * 0.5f : aiVector3D(0, 0, 0);
        const float radius = m_CLow.x <= m_CHigh.x ? std::max((m_CHigh - m_CLow).Length() * 0.5f, 1e-3f) : 1.0f;
        CameraRecord camera;
        camera.m_CName = "Camera";
        // The distance at which the sphere fills the field of view. For a field of view of π/2 and
        // radius 1, the distance is 1 / sin(π/4) ≈ 1.414. Near is then max(0.414, 0.0014) · 0.5 ≈
        // 0.207, and far is 2.414 · 2 ≈ 4.83.
        const float distance = radius / std::sin(camera.m_fFieldOfView / 2.0f);
        camera.m_fNear = std::max(distance - radius, distance * 1e-3f) * 0.5f;
        camera.m_fFar = (distance + radius) * 2.0f;
        camera.m_aPosition = {{0.0f, {centre.x, centre.y, centre.z - distance}}};
        camera.m_aTarget = {{0.0f, {centre.x, centre.y, centre.z}}};
        m_rScene.m_aCameras.push_back(std::move(camera));
    }

    void Lights()
    {
        std::set<std::string> names;
        for (unsigned i = 0; i < m_rSource.mNumLights; ++i) {
            const aiLight& source = *m_rSource.mLights[i];
            LightRecord light;
            switch (source.mType) {
            case aiLightSource_DIRECTIONAL: light.m_dwType = kLightDirectional; break;
            case aiLightSource_SPOT: light.m_dwType = kLightSpot; break;
            // Ambient lights are skipped before a name is taken, so they consume no name.
            case aiLightSource_AMBIENT: continue;
            default: light.m_dwType = kLightPoint; break;  // point, area
            }
            light.m_CName = Unique(source.mName.C_Str(), names, "light");
            const aiMatrix4x4 global = GlobalOf(source.mName);
            const aiVector3D position = global * Mirror(source.mPosition);
            // Only the 3×3 part of the world matrix turns the direction, which ignores
            // translation. A zero vector is left as it is rather than normalised.
            aiVector3D direction = aiMatrix3x3(global) * Mirror(source.mDirection);
            if (direction.Length() > 0.0f)
                direction.Normalize();
            light.m_aPosition = {position.x, position.y, position.z};
            light.m_aDirection = {direction.x, direction.y, direction.z};
            auto scaled = [](const aiColor3D& c) {
                // Including 1 in the maximum leaves colours up to 1 as they are. Brighter colours
                // are divided by their largest channel, so (2, 1, 0.5) becomes (1, 0.5, 0.25).
                const float top = std::max({c.r, c.g, c.b, 1.0f});
                return ColorRecord{c.r / top, c.g / top, c.b / top, 1.0f};
            };
            light.m_CDiffuse = scaled(source.mColorDiffuse);
            light.m_CSpecular = scaled(source.mColorSpecular);
            light.m_fRange = 1e6f;
            light.m_fAttenuation0 = source.mAttenuationConstant;
            light.m_fAttenuation1 = source.mAttenuationLinear;
            light.m_fAttenuation2 = source.mAttenuationQuadratic;
            light.m_fFalloff = 1.0f;
            light.m_fTheta = source.mAngleInnerCone * 2.0f;
            light.m_fPhi = source.mAngleOuterCone * 2.0f;
            m_rScene.m_aLights.push_back(std::move(light));
        }
        // The fallback light is added when no light was converted, which includes a model whose
        // lights are all ambient.
        if (!m_rScene.m_aLights.empty())
            return;
        LightRecord light;
        light.m_CName = "Light";
        light.m_dwType = kLightPoint;
        light.m_CDiffuse = {1, 1, 1, 1};
        light.m_CSpecular = {1, 1, 1, 1};
        // Cameras has always left at least one camera with one position key, so front() has an
        // element here.
        light.m_aPosition = m_rScene.m_aCameras.front().m_aPosition.front().m_aValue;
        light.m_fRange = 1e6f;
        light.m_fAttenuation0 = 1.0f;
        m_rScene.m_aLights.push_back(std::move(light));
    }

    const ConvertOptions& m_rOptions;
    const aiScene& m_rSource;
    SceneFile& m_rScene;
    std::vector<std::string>& m_rWarnings;
    // m_aMeshNames serves both meshes and clones. m_aCopied holds every texture base name seen,
    // whether it was found or not.
    std::set<std::string> m_aMaterialNames, m_aMeshNames, m_aCopied;
    std::map<std::vector<unsigned>, std::string> m_aMeshesBySource;
    std::map<std::string, aiMatrix4x4> m_aNodeGlobals;
    // The bounds start inverted, so the first vertex sets both corners. They stay inverted for a
    // model without triangle vertices, which Cameras checks.
    aiVector3D m_CLow{1e30f, 1e30f, 1e30f}, m_CHigh{-1e30f, -1e30f, -1e30f};
    bool m_bWarnedBones = false;
};

}  // namespace

unsigned ConverterImportFlags()
{
    // These are also the flags the tests reuse. ConvertToLeftHanded is the step Mirror compensates
    // for.
    return aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals |
           aiProcess_SortByPType | aiProcess_SplitLargeMeshes | aiProcess_LimitBoneWeights |
           aiProcess_ConvertToLeftHanded;
}

bool ConvertModel(const ConvertOptions& options, SceneFile& scene, std::vector<std::string>& warnings,
                  std::string& error)
{
    // The importer owns the imported scene, which is freed when ReadFile's caller leaves this
    // function. The Converter therefore runs to completion here.
    Assimp::Importer importer;
    // With SortByPType, points and lines are removed rather than kept as separate meshes.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer.SetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, 65536);
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    const aiScene* source = importer.ReadFile(options.m_CModel.string(), ConverterImportFlags());
    // A scene without a root node is treated like a failed read, with assimp's error text.
    if (!source || !source->mRootNode) {
        error = importer.GetErrorString();
        return false;
    }
    Converter(options, *source, scene, warnings).Run();
    return true;
}

}  // namespace fendrel::scene
