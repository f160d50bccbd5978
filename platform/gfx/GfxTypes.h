// Value types of the graphics device: enumerations, records and result codes.
//
// Contents
//   1. Result codes
//   2. Render states and their values (blend, compare, stencil, cull, fill, ...)
//   3. Texture-stage states, operations and arguments
//   4. Sampler states, address and filter modes
//   5. Formats, usage, pools, lock flags, resource types
//   6. Vertex formats (FVF bits) and declarations
//   7. Primitive, transform, light and clear enumerations
//   8. Records: colour, vector, matrix, viewport, light, material, rect,
//      surface description, locked rect, display mode, caps
//
// Every enumeration that data files or effect parameters carry keeps the
// numbers the engine's data was written with, so a value read from a file is
// passed to the device unchanged. Values are plain integers grouped in
// namespaces (Blend::SrcAlpha, Cmp::GreaterEqual, ...) so they mix freely with
// the 32-bit state values of Set*State.
#pragma once

#include <cstdint>

namespace fendrel::gfx {

// ---------------------------------------------------------------- 1. Results
using Result = int32_t;
namespace Res {
// Fail and the codes after it are written as unsigned hex with the top bit set, so as int32_t they
// are negative. Ok and False are non-negative.
enum : Result {
    Ok = 0,
    False = 1,
    Fail = static_cast<Result>(0x80004005u),
    OutOfMemory = static_cast<Result>(0x8007000Eu),
    InvalidArg = static_cast<Result>(0x80070057u),
    NotAvailable = static_cast<Result>(0x8876091Au),
    InvalidCall = static_cast<Result>(0x8876086Cu),
    OutOfVideoMemory = static_cast<Result>(0x8876017Cu),
    WasStillDrawing = static_cast<Result>(0x8876021Cu),
};
}
// Succeeded and Failed test only the sign. Both Ok and False count as success, so a caller that
// needs exactly Ok must compare with Res::Ok.
inline bool Succeeded(Result r) { return r >= 0; }
inline bool Failed(Result r) { return r < 0; }

// A packed 32-bit colour, 0xAARRGGBB.
using Color = uint32_t;
// Each channel is masked to 8 bits before shifting, so out-of-range values wrap instead of
// spilling into the next channel. MakeArgb(255, 16, 32, 48) gives 0xFF102030, and an alpha of 256
// becomes 0.
constexpr Color MakeArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// ---------------------------------------------------------- 2. Render states
namespace RS {
// Render-state numbers are sparse, with gaps such as 10 to 13 and 30 to 33, so not every value
// below Count names a state. The highest, BlendOpAlpha, is 209.
enum : uint32_t {
    ZEnable = 7, FillMode = 8, ShadeMode = 9, ZWriteEnable = 14, AlphaTestEnable = 15,
    LastPixel = 16, SrcBlend = 19, DestBlend = 20, CullMode = 22, ZFunc = 23, AlphaRef = 24,
    AlphaFunc = 25, DitherEnable = 26, AlphaBlendEnable = 27, FogEnable = 28, SpecularEnable = 29,
    FogColor = 34, FogTableMode = 35, FogStart = 36, FogEnd = 37, FogDensity = 38,
    RangeFogEnable = 48, StencilEnable = 52, StencilFail = 53, StencilZFail = 54, StencilPass = 55,
    StencilFunc = 56, StencilRef = 57, StencilMask = 58, StencilWriteMask = 59, TextureFactor = 60,
    Wrap0 = 128, Wrap1 = 129, Wrap2 = 130, Wrap3 = 131, Wrap4 = 132, Wrap5 = 133, Wrap6 = 134,
    Wrap7 = 135, Clipping = 136, Lighting = 137, Ambient = 139, FogVertexMode = 140,
    ColorVertex = 141, LocalViewer = 142, NormalizeNormals = 143, DiffuseMaterialSource = 145,
    SpecularMaterialSource = 146, AmbientMaterialSource = 147, EmissiveMaterialSource = 148,
    VertexBlend = 151, ClipPlaneEnable = 152, PointSize = 154, PointSizeMin = 155,
    PointSpriteEnable = 156, PointScaleEnable = 157, PointScaleA = 158, PointScaleB = 159,
    PointScaleC = 160, MultisampleAntialias = 161, MultisampleMask = 162, PatchEdgeStyle = 163,
    DebugMonitorToken = 165, PointSizeMax = 166, IndexedVertexBlendEnable = 167,
    ColorWriteEnable = 168, TweenFactor = 170, BlendOp = 171, PositionDegree = 172,
    NormalDegree = 173, ScissorTestEnable = 174, SlopeScaleDepthBias = 175,
    AntialiasedLineEnable = 176, MinTessellationLevel = 178, MaxTessellationLevel = 179,
    AdaptiveTessX = 180, AdaptiveTessY = 181, AdaptiveTessZ = 182, AdaptiveTessW = 183,
    EnableAdaptiveTessellation = 184, TwoSidedStencilMode = 185, CcwStencilFail = 186,
    CcwStencilZFail = 187, CcwStencilPass = 188, CcwStencilFunc = 189, ColorWriteEnable1 = 190,
    ColorWriteEnable2 = 191, ColorWriteEnable3 = 192, BlendFactor = 193, SrgbWriteEnable = 194,
    DepthBias = 195, Wrap8 = 198, Wrap9 = 199, Wrap10 = 200, Wrap11 = 201, Wrap12 = 202,
    Wrap13 = 203, Wrap14 = 204, Wrap15 = 205, SeparateAlphaBlendEnable = 206,
    SrcBlendAlpha = 207, DestBlendAlpha = 208, BlendOpAlpha = 209,
};
// One past the highest state (209), so a table indexed directly by state number needs Count
// entries and must reject values at or above it.
constexpr uint32_t Count = 210; // states are numbered below this
} // namespace RS

// Float-valued render states carry the bits of a float in their 32-bit value.
inline uint32_t FloatBits(float f)
{
    // Copies the float's bit pattern unchanged into the 32-bit state value; FloatBits(1.0f) gives
    // 0x3F800000. BitsFloat reverses it exactly, so a float survives the round trip through a
    // uint32_t state.
    union { float f; uint32_t u; } v{f};
    return v.u;
}
inline float BitsFloat(uint32_t u)
{
    union { uint32_t u; float f; } v{u};
    return v.f;
}

namespace ZBuffer { enum : uint32_t { False = 0, True = 1, UseW = 2 }; }
namespace Fill { enum : uint32_t { Point = 1, Wireframe = 2, Solid = 3 }; }
namespace Shade { enum : uint32_t { Flat = 1, Gouraud = 2, Phong = 3 }; }
namespace Cull { enum : uint32_t { None = 1, CW = 2, CCW = 3 }; }
namespace Blend {
// Blend factors start at 1, so 0 is not a valid factor.
enum : uint32_t {
    Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6,
    DestAlpha = 7, InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11,
    BothSrcAlpha = 12, BothInvSrcAlpha = 13, BlendFactor = 14, InvBlendFactor = 15,
};
}
namespace BlendOp { enum : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 }; }
namespace Cmp {
// Comparisons run from Never = 1 to Always = 8, which leaves 0 unused. FfPixelKey::alphaFunc uses
// that 0 to mean alpha test off.
enum : uint32_t {
    Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7,
    Always = 8,
};
}
namespace StencilOp {
enum : uint32_t {
    Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6, Incr = 7, Decr = 8,
};
}
namespace MaterialSource { enum : uint32_t { Material = 0, Color1 = 1, Color2 = 2 }; }
namespace ColorWrite { enum : uint32_t { Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 }; }

// -------------------------------------------------- 3. Texture-stage states
constexpr uint32_t MaxTextureStages = 8;
namespace TSS {
// Stage-state numbers are sparse: 12 to 21, 25 and 29 to 31 are unused. Count is one past Constant
// (32), so per-stage arrays need 33 slots.
enum : uint32_t {
    ColorOp = 1, ColorArg1 = 2, ColorArg2 = 3, AlphaOp = 4, AlphaArg1 = 5, AlphaArg2 = 6,
    BumpEnvMat00 = 7, BumpEnvMat01 = 8, BumpEnvMat10 = 9, BumpEnvMat11 = 10, TexCoordIndex = 11,
    BumpEnvLScale = 22, BumpEnvLOffset = 23, TextureTransformFlags = 24, ColorArg0 = 26,
    AlphaArg0 = 27, ResultArg = 28, Constant = 32,
};
constexpr uint32_t Count = 33;
} // namespace TSS

namespace TOP {
// Disable is 1, not 0. FfPixelKey::stageCount counts the stages before the first stage whose
// colour op is Disable.
enum : uint32_t {
    Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4, Modulate2x = 5, Modulate4x = 6,
    Add = 7, AddSigned = 8, AddSigned2x = 9, Subtract = 10, AddSmooth = 11,
    BlendDiffuseAlpha = 12, BlendTextureAlpha = 13, BlendFactorAlpha = 14,
    BlendTextureAlphaPM = 15, BlendCurrentAlpha = 16, PreModulate = 17,
    ModulateAlphaAddColor = 18, ModulateColorAddAlpha = 19, ModulateInvAlphaAddColor = 20,
    ModulateInvColorAddAlpha = 21, BumpEnvMap = 22, BumpEnvMapLuminance = 23, DotProduct3 = 24,
    MultiplyAdd = 25, Lerp = 26,
};
}
namespace TA {
// An argument is a source in the low four bits (SelectMask) ORed with modifier bits. TA::Texture |
// TA::Complement is 0x12, and masking it with SelectMask gives back Texture (2).
enum : uint32_t {
    SelectMask = 0x0F, Diffuse = 0, Current = 1, Texture = 2, TFactor = 3, Specular = 4, Temp = 5,
    Constant = 6, Complement = 0x10, AlphaReplicate = 0x20,
};
}
// TexCoordIndex: low 16 bits pick the vertex texture coordinate set, the high
// bits a generated coordinate.
namespace TCI {
// Generation modes sit above bit 16 and are ORed with a coordinate-set number in the low 16 bits.
// CameraSpaceNormal | 1 is 0x10001. FfVertexKey::texGen stores the mode shifted right by 16, so
// this one becomes 1.
enum : uint32_t {
    PassThru = 0x00000, CameraSpaceNormal = 0x10000, CameraSpacePosition = 0x20000,
    CameraSpaceReflectionVector = 0x30000, SphereMap = 0x40000,
};
}
namespace TTFF { enum : uint32_t { Disable = 0, Count1 = 1, Count2 = 2, Count3 = 3, Count4 = 4, Projected = 256 }; }

// ------------------------------------------------------ 4. Sampler states
constexpr uint32_t MaxSamplers = 16; // shader model 3 pixel programs; fixed function uses 8 stages
namespace SAMP {
// Count is one past DMapOffset (13), so per-sampler state arrays need 14 slots.
enum : uint32_t {
    AddressU = 1, AddressV = 2, AddressW = 3, BorderColor = 4, MagFilter = 5, MinFilter = 6,
    MipFilter = 7, MipMapLodBias = 8, MaxMipLevel = 9, MaxAnisotropy = 10, SrgbTexture = 11,
    ElementIndex = 12, DMapOffset = 13,
};
constexpr uint32_t Count = 14;
} // namespace SAMP
namespace Address { enum : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 }; }
namespace Filter {
enum : uint32_t { None = 0, Point = 1, Linear = 2, Anisotropic = 3, PyramidalQuad = 6, GaussianQuad = 7 };
}

// ------------------------------------------------------------- 5. Formats
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    // Packs the four characters little-end first, with a in bits 0 to 7 and d in bits 24 to 31.
    // Each char passes through uint8_t so that a negative char cannot sign-extend over the higher
    // bytes.
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}
namespace Fmt {
// The plain format numbers stay below 117, while the FourCC-built compressed formats are far
// larger 32-bit values, so the two groups cannot collide.
enum : uint32_t {
    Unknown = 0, R8G8B8 = 20, A8R8G8B8 = 21, X8R8G8B8 = 22, R5G6B5 = 23, X1R5G5B5 = 24,
    A1R5G5B5 = 25, A4R4G4B4 = 26, R3G3B2 = 27, A8 = 28, A8R3G3B2 = 29, X4R4G4B4 = 30,
    A2B10G10R10 = 31, A8B8G8R8 = 32, X8B8G8R8 = 33, G16R16 = 34, A2R10G10B10 = 35,
    A16B16G16R16 = 36, L8 = 50, A8L8 = 51, A4L4 = 52, D16Lockable = 70, D32 = 71, D15S1 = 73,
    D24S8 = 75, D24X8 = 77, D24X4S4 = 79, D16 = 80, D32FLockable = 82, D24FS8 = 83,
    VertexData = 100, Index16 = 101, Index32 = 102, R16F = 111, G16R16F = 112,
    A16B16G16R16F = 113, R32F = 114, G32R32F = 115, A32B32G32R32F = 116,
    DXT1 = MakeFourCC('D', 'X', 'T', '1'), DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    DXT3 = MakeFourCC('D', 'X', 'T', '3'), DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    DXT5 = MakeFourCC('D', 'X', 'T', '5'),
};
} // namespace Fmt

namespace Usage {
// Usage values are single bits, meant to be ORed together.
enum : uint32_t {
    RenderTarget = 0x1, DepthStencil = 0x2, WriteOnly = 0x8, SoftwareProcessing = 0x10,
    DoNotClip = 0x20, Points = 0x40, Dynamic = 0x200, AutoGenMipMap = 0x400,
};
}
namespace Pool { enum : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 }; }
namespace Lock {
// Lock flags are single bits that combine by OR.
enum : uint32_t {
    ReadOnly = 0x10, NoSysLock = 0x800, NoOverwrite = 0x1000, Discard = 0x2000,
    DoNotWait = 0x4000, NoDirtyUpdate = 0x8000,
};
}
namespace ResourceType {
enum : uint32_t { Surface = 1, Volume = 2, Texture = 3, VolumeTexture = 4, CubeTexture = 5, VertexBuffer = 6, IndexBuffer = 7 };
}
namespace CubeFace {
enum : uint32_t { PositiveX = 0, NegativeX = 1, PositiveY = 2, NegativeY = 3, PositiveZ = 4, NegativeZ = 5 };
}
namespace MultiSample { enum : uint32_t { None = 0, NonMaskable = 1 }; } // 2..16 = sample count
namespace SwapEffect { enum : uint32_t { Discard = 1, Flip = 2, Copy = 3 }; }
namespace PresentInterval {
// One to Four are one-hot bits (1, 2, 4, 8), so Caps::presentationIntervals can hold a set of
// them. Immediate uses the top bit, and Default is 0.
enum : uint32_t { Default = 0, One = 1, Two = 2, Three = 4, Four = 8, Immediate = 0x80000000u };
}
namespace DeviceType { enum : uint32_t { Hal = 1, Ref = 2, Sw = 3 }; }
namespace CreateFlags {
enum : uint32_t {
    FpuPreserve = 0x2, Multithreaded = 0x4, PureDevice = 0x10, SoftwareVertexProcessing = 0x20,
    HardwareVertexProcessing = 0x40, MixedVertexProcessing = 0x80,
};
}
namespace BackBufferType { enum : uint32_t { Mono = 0 }; }
// Bits of Caps::DevCaps that the engine reads.
namespace DevCaps { enum : uint32_t { HwTransformAndLight = 0x10000, PureDevice = 0x100000 }; }

// ------------------------------------------------------- 6. Vertex formats
namespace FVF {
// The position kind is fvf & PositionMask compared against XYZ through XYZW. The XYZB kinds step
// by 2, and XYZW adds bit 0x4000, which is why the mask is 0x400E. The texture-coordinate count is
// (fvf & TexCountMask) >> TexCountShift, so Tex2 (0x200) gives 2.
enum : uint32_t {
    PositionMask = 0x400E, XYZ = 0x002, XYZRHW = 0x004, XYZB1 = 0x006, XYZB2 = 0x008,
    XYZB3 = 0x00A, XYZB4 = 0x00C, XYZB5 = 0x00E, XYZW = 0x4002, Normal = 0x010, PSize = 0x020,
    Diffuse = 0x040, Specular = 0x080, TexCountMask = 0xF00, TexCountShift = 8,
    Tex0 = 0x000, Tex1 = 0x100, Tex2 = 0x200, Tex3 = 0x300, Tex4 = 0x400, Tex5 = 0x500,
    Tex6 = 0x600, Tex7 = 0x700, Tex8 = 0x800, LastBetaUByte4 = 0x1000, LastBetaColor = 0x8000,
};
}
// Size of texture coordinate set i in an FVF: two bits at 16 + 2i.
namespace FVFTexFormat { enum : uint32_t { Size2 = 0, Size3 = 1, Size4 = 2, Size1 = 3 }; }
// Shifts the size code into the two bits for set index. FvfTexCoordSize(Size3, 1) is 1 << 18 =
// 0x40000. Size2 is code 0, so a set whose bits are left clear has two components.
constexpr uint32_t FvfTexCoordSize(uint32_t sizeCode, uint32_t index) { return sizeCode << (index * 2 + 16); }

namespace DeclType {
// Unused (17) marks an element with no data; DeclEnd uses it to end an element array.
enum : uint8_t {
    Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, Color = 4, UByte4 = 5, Short2 = 6, Short4 = 7,
    UByte4N = 8, Short2N = 9, Short4N = 10, UShort2N = 11, UShort4N = 12, UDec3 = 13, Dec3N = 14,
    Float16_2 = 15, Float16_4 = 16, Unused = 17,
};
}
namespace DeclMethod { enum : uint8_t { Default = 0 }; }
namespace DeclUsage {
enum : uint8_t {
    Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4, TexCoord = 5,
    Tangent = 6, Binormal = 7, TessFactor = 8, PositionT = 9, Color = 10, Fog = 11, Depth = 12,
    Sample = 13,
};
}

// Two uint16_t fields plus four uint8_t fields make an 8-byte element. offset is the byte position
// within its stream's vertex.
struct VertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;   // DeclType
    uint8_t method; // DeclMethod
    uint8_t usage;  // DeclUsage
    uint8_t usageIndex;
};
// Terminates an element array.
constexpr VertexElement DeclEnd = {0xFF, 0, DeclType::Unused, 0, 0, 0};

// ----------------------------------------- 7. Primitives, transforms, lights
namespace Prim {
// Primitive types start at 1, PointList through TriangleFan.
enum : uint32_t { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5, TriangleFan = 6 };
}
namespace TS {
enum : uint32_t {
    View = 2, Projection = 3, Texture0 = 16, Texture1 = 17, Texture2 = 18, Texture3 = 19,
    Texture4 = 20, Texture5 = 21, Texture6 = 22, Texture7 = 23, World = 256, World1 = 257,
    World2 = 258, World3 = 259,
};
}
// World matrices sit at 256 + n, so WorldMatrix(0) is TS::World and WorldMatrix(3) is World3.
constexpr uint32_t WorldMatrix(uint32_t n) { return TS::World + n; }
namespace LightType { enum : uint32_t { Point = 1, Spot = 2, Directional = 3 }; }
namespace ClearFlags { enum : uint32_t { Target = 1, ZBuffer = 2, Stencil = 4 }; }
// Eight lights, matching the eight light slots of FfVs::Lights and FfVertexKey::lightTypes.
constexpr uint32_t MaxLights = 8;
constexpr uint32_t MaxStreams = 8;

// ------------------------------------------------------------- 8. Records
struct ColorValue {
    float r, g, b, a;
};
struct Vector3 {
    float x, y, z;
};
// Row-major, row vectors: v' = v * M; element m[row][col].
struct Matrix {
    // Because vectors are rows, a point moves as v * M. Translation therefore lives in row 3,
    // m[3][0..2].
    float m[4][4];
    static Matrix Identity()
    {
        // Each row has a 1 on the diagonal and 0 elsewhere, so v * Identity() returns v unchanged.
        return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    }
};
// With row vectors, v * (a * b) equals (v * a) * b, so the product applies a first and then b.
Matrix operator*(const Matrix& a, const Matrix& b);

// minZ and maxZ are the depth range. The fixed-function program receives them as minZ and maxZ -
// minZ in FfVs::HalfPixel.
struct Viewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
};

struct Light {
    uint32_t type; // LightType
    ColorValue diffuse, specular, ambient;
    Vector3 position, direction;
    // theta and phi are spot cone angles; the fixed-function uniforms carry cos(theta/2) and
    // cos(phi/2). range, falloff and the three attenuation terms are copied into the same
    // per-light block.
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    // power is the specular exponent slot that FfVs::Point carries first.
    float power;
};

struct Rect {
    int32_t left, top, right, bottom;
};

struct SurfaceDesc {
    uint32_t format; // Fmt
    uint32_t type;   // ResourceType
    uint32_t usage;  // Usage bits
    uint32_t pool;   // Pool
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t width, height;
};

// pitch is the byte step between rows, which can exceed width times pixel size; rows must be
// walked with it, not with the width.
struct LockedRect {
    int32_t pitch;
    void* bits;
};
struct LockedBox {
    // rowPitch steps between rows within a slice, and slicePitch steps between depth slices.
    int32_t rowPitch;
    int32_t slicePitch;
    void* bits;
};

struct VertexBufferDesc {
    // fvf carries FVF bits describing the buffer's vertex layout.
    uint32_t format, type, usage, pool, size, fvf;
};
struct IndexBufferDesc {
    uint32_t format, type, usage, pool, size;
};

// 16 bytes, the record the display-mode enumeration lists.
struct DisplayMode {
    uint32_t width, height, refreshRate, format;
};

struct AdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    uint64_t driverVersion;
    uint32_t vendorId, deviceId, subSysId, revision;
};

// The capability fields the engine reads; the rest of a full caps record is
// not modelled.
struct Caps {
    // Only the capability fields the engine reads are present. devCaps holds DevCaps bits, and
    // presentationIntervals holds PresentInterval bits.
    uint32_t deviceType;
    uint32_t adapterOrdinal;
    uint32_t devCaps;              // DevCaps bits
    uint32_t presentationIntervals; // PresentInterval bits supported
    uint32_t maxTextureWidth, maxTextureHeight;
    uint32_t maxSimultaneousTextures;
    uint32_t maxTextureBlendStages;
    uint32_t maxActiveLights;
    uint32_t maxStreams;
    uint32_t maxVertexIndex;
    uint32_t maxPrimitiveCount;
    float maxPointSize;
    // Built with VertexShaderVersion and PixelShaderVersion below.
    uint32_t vertexShaderVersion; // 0xFFFE0000 | major << 8 | minor
    uint32_t pixelShaderVersion;  // 0xFFFF0000 | major << 8 | minor
    uint32_t maxVertexShaderConst;
};
// ORs a fixed prefix with major << 8 and minor, so VertexShaderVersion(3, 0) is 0xFFFE0300. Within
// one shader kind the prefix is equal, so versions compare numerically: 3.0 is greater than 2.0.
constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }
constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }

} // namespace fendrel::gfx
