// An example plugin with four modifiers and one controller.
//
//   "Example\Wave"     a modifier that offers a wave sample at its output and
//                      takes one at its input; its sample is the input's plus
//                      Amplitude * sin(Frequency * time)
//   "Example\Recorder" a modifier that appends "<its name> <time ms>" to the
//                      file named by FileName each time it is processed, and
//                      passes the wave sample at its input on unchanged; tests
//                      read the file to see which complexes ran at which time
//   "Example Ramp"     a controller that drives float or integer parameters
//                      with Rate * time / 1000 plus the keyframe value at time
//   "Example\Fill"     draws: clears the current target with its Color, or
//                      with Quad set fills only the viewport (on the back
//                      buffer the letter-boxed picture, not its bars) with a
//                      quad drawn through the Core's vertex stream pool
//   "Example\Show Target"
//                      draws the texture of the public render target its
//                      Target names over the viewport
//
// Build: a shared library of its own, compiled with the player's compiler
// and headers, linking none of the player's libraries (docs/plugins.md).
// The drawing modifiers use the engine core the player exports: they draw
// through molvar::Core, as the player's own modifiers do, while a frame is
// being rendered.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Data/BKVectors.h"
#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKEntityFactory.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/fx/RenderTargetRef.h"
#include "platform/gfx/Device.h"

namespace ExamplePlugin {

// The data passed between wave modifiers.
struct WaveSample {
    float value = 0.0f;
};

}  // namespace ExamplePlugin

BK_DECLARE_CLASS_NAME(ExamplePlugin::WaveSample);

namespace ExamplePlugin {

using namespace Brakko::DemoSys;
using Brakko::Data::CBKFileName;
using Brakko::Data::CBKFloat;
using Brakko::Data::CBKInt;
using Brakko::Data::CBKString;

class CWaveModifier : public CBKModifier<CWaveModifier>, public CBKAnimatable {
public:
    explicit CWaveModifier(IEntityFactory* factory) : CBKModifier(factory)
    {
        AddInputSlot<WaveSample>();
        m_COutput.Add(&m_COut);
        auto* shape = AddGizmo("Shape");
        shape->AddParam(&m_CAmplitude, "Amplitude");
        shape->AddParam(&m_CFrequency, "Frequency");
        m_CAmplitude = 1.0f;
        m_CFrequency = 0.001f;
    }

    CBKString* GetTypeName() override
    {
        static CBKString name("Example\\Wave");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }

    void Process(const int* time) override
    {
        float input = 0.0f;
        if (IModifierData* data = GetInputSlot(0); data && data->HasObject())
            input = static_cast<WaveSample*>(data->Get())->value;
        m_sample.value = input + m_CAmplitude.Get() * std::sin(m_CFrequency.Get() * static_cast<float>(*time));
    }

    WaveSample m_sample;
    CBKModifierData<WaveSample> m_COut{&m_sample};
    CBKFloat m_CAmplitude;
    CBKFloat m_CFrequency;
};

class CRecorderModifier : public CBKModifier<CRecorderModifier>, public CBKAnimatable {
public:
    explicit CRecorderModifier(IEntityFactory* factory) : CBKModifier(factory)
    {
        AddInputSlot<WaveSample>();
        m_COutput.Add(&m_COut);
        AddParam(&m_CFileName, "FileName");
    }

    CBKString* GetTypeName() override
    {
        static CBKString name("Example\\Recorder");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }

    void Process(const int* time) override
    {
        m_sample.value = 0.0f;
        if (IModifierData* data = GetInputSlot(0); data && data->HasObject())
            m_sample.value = static_cast<WaveSample*>(data->Get())->value;
        const std::string path = m_CFileName.c_str();
        if (path.empty())
            return;
        // Opened per call and closed at once: every line is on disk even when
        // the player is stopped right after the frame.
        std::FILE* out = std::fopen(path.c_str(), "ab");
        bool written = out != nullptr && std::fprintf(out, "%s %d\n", GetName()->c_str(), *time) > 0;
        if (out != nullptr && std::fclose(out) != 0)
            written = false;
        if (!written)
            ReportFailure(path);
    }

private:
    // One error-log line per file name, not one per frame.
    void ReportFailure(const std::string& path)
    {
        if (path == m_CFailedPath)
            return;
        m_CFailedPath = path;
        auto& log = Brakko::Common::CBKLog::Instance().ErrorLog();
        Brakko::Common::CBKLog::Write(log, "Example\\Recorder '");
        Brakko::Common::CBKLog::Write(log, GetName()->c_str());
        Brakko::Common::CBKLog::Write(log, "': cannot write '");
        Brakko::Common::CBKLog::Write(log, path.c_str());
        Brakko::Common::CBKLog::Write(log, "'\r\n");
    }

    WaveSample m_sample;
    CBKModifierData<WaveSample> m_COut{&m_sample};
    CBKFileName m_CFileName;
    std::string m_CFailedPath;
};

class CRampController : public CBKController<CRampController>, public CBKAnimatable, public CBKKeyFrameable {
public:
    explicit CRampController(IEntityFactory* factory) : CBKController(factory)
    {
        m_aSupportedTypes.Add(Brakko::Data::CBKType<CBKFloat>::Instance());
        m_aSupportedTypes.Add(Brakko::Data::CBKType<CBKInt>::Instance());
        AddParam(&m_CRate, "Rate");
        m_CRate = 1.0f;
        SetKeyFrameMaker([](int time, const char* text) {
            auto* value = new CBKFloat();
            try {
                value->FromString(text);
            } catch (...) {
                delete value;
                throw;
            }
            return KeyFrame(time, value);
        });
    }

    CBKString* GetTypeName() override
    {
        static CBKString name("Example Ramp");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }

    void Process(const int* time) override
    {
        if (!m_fnWrite) return;
        float value = m_CRate.Get() * static_cast<float>(*time) / 1000.0f;
        if (GetKeyFrameCount() > 0) {
            CBKFloat* key = static_cast<CBKFloat*>(FindKeyFrame(*time).second);
            value += key->Get();
        }
        m_fnWrite(m_pParam, value);
    }

    CBKFloat m_CRate;

protected:
    void OnAttach(Brakko::Data::IObject*) override
    {
        m_fnWrite = BKSelectNumericWriter(m_pParam, m_aSupportedTypes);
    }

private:
    BKValueWriter m_fnWrite = nullptr;
};

namespace gfx = fendrel::gfx;

// A quad over the current viewport, drawn through the Core. Its four corners
// (positions and texture coordinates) live in the static set of the Core's
// vertex stream pool, its six indices in a buffer of its own. Made on the
// first draw, and made again when the Core has a new device; made once per
// device, so a failure does not take four more pool vertices every frame.
class CViewportQuad {
public:
    CViewportQuad() = default;
    CViewportQuad(const CViewportQuad&) = delete;
    CViewportQuad& operator=(const CViewportQuad&) = delete;
    ~CViewportQuad() { Release(); }

    // Stage 0 shows the texture, or the colour (32-bit ARGB) when it is null.
    // Depth is neither tested nor written. False when nothing was drawn.
    bool Draw(molvar::Core& core, gfx::BaseTexture* texture, std::uint32_t argb)
    {
        if (!core.GetDevice())
            return false;
        if (core.GetDevice() != m_pDevice)
            Create(core);
        if (!m_bReady)
            return false;

        core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
        core.SetRenderState(gfx::RS::ZWriteEnable, 0);
        core.SetRenderState(gfx::RS::CullMode, gfx::Cull::None);
        core.SetRenderState(gfx::RS::FillMode, gfx::Fill::Solid);
        core.SetRenderState(gfx::RS::Lighting, 0);
        core.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
        core.SetRenderState(gfx::RS::AlphaTestEnable, 0);
        core.SetRenderState(gfx::RS::FogEnable, 0);
        core.SetRenderState(gfx::RS::TextureFactor, argb);
        const std::uint32_t source = texture ? gfx::TA::Texture : gfx::TA::TFactor;
        core.SetTextureStageState(0, gfx::TSS::ColorOp, gfx::TOP::SelectArg1);
        core.SetTextureStageState(0, gfx::TSS::ColorArg1, source);
        core.SetTextureStageState(0, gfx::TSS::AlphaOp, gfx::TOP::SelectArg1);
        core.SetTextureStageState(0, gfx::TSS::AlphaArg1, source);
        core.SetTextureStageState(0, gfx::TSS::TexCoordIndex, 0);
        core.SetTextureStageState(0, gfx::TSS::TextureTransformFlags, gfx::TTFF::Disable);
        core.SetTextureStageState(1, gfx::TSS::ColorOp, gfx::TOP::Disable);
        core.SetSamplerState(0, gfx::SAMP::AddressU, gfx::Address::Clamp);
        core.SetSamplerState(0, gfx::SAMP::AddressV, gfx::Address::Clamp);
        core.SetSamplerState(0, gfx::SAMP::MinFilter, gfx::Filter::Linear);
        core.SetSamplerState(0, gfx::SAMP::MagFilter, gfx::Filter::Linear);
        core.SetSamplerState(0, gfx::SAMP::MipFilter, gfx::Filter::None);
        core.SetTexture(0, texture);
        core.BKSetVertexShader(nullptr);
        core.BKSetPixelShader(nullptr);
        core.SetVertexDeclaration(m_pDeclaration);
        core.BKSelectStreamSet(molvar::EStreamSet::eStatic);
        core.SetIndices(m_pIndices);

        // The corners are in clip space: world and view are identity, and
        // the projection only moves them half a pixel up and left, so that
        // pixel centres sample texel centres of a target of the viewport's
        // size. The camera's matrices are put back afterwards: other parts
        // read the Core's view and projection as the camera's.
        const gfx::Matrix world = core.GetWorld(), view = core.GetView(), projection = core.GetProjection();
        const gfx::Viewport& viewport = core.GetViewport();
        gfx::Matrix halfPixel = gfx::Matrix::Identity();
        halfPixel.m[3][0] = viewport.width > 0 ? -1.0f / static_cast<float>(viewport.width) : 0.0f;
        halfPixel.m[3][1] = viewport.height > 0 ? 1.0f / static_cast<float>(viewport.height) : 0.0f;
        core.SetWorld(gfx::Matrix::Identity());
        core.SetView(gfx::Matrix::Identity());
        core.SetProjection(halfPixel);
        const bool drawn = gfx::Succeeded(core.BKDrawIndexed(m_iFirstVertex, 4, 0, 2, 0));
        core.SetWorld(world);
        core.SetView(view);
        core.SetProjection(projection);
        return drawn;
    }

private:
    void Create(molvar::Core& core)
    {
        Release();
        gfx::Device* device = core.GetDevice();
        m_pDevice = device;
        // Top left, top right, bottom left, bottom right; v grows downwards.
        static const float kPositions[4 * 3] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
        static const float kTexCoords[4 * 2] = {0, 0, 1, 0, 0, 1, 1, 1};
        static const std::uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
        const void* streams[molvar::VertexStreamPool::kStreamCount] = {};
        streams[molvar::eStreamPosition] = kPositions;
        streams[molvar::eStreamTexCoord] = kTexCoords;
        m_iFirstVertex = core.BKAllocStatic(4, streams, nullptr);
        if (m_iFirstVertex < 0)
            return;

        static const gfx::VertexElement kElements[] = {
            {0, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Position, 0},
            {2, 0, gfx::DeclType::Float2, gfx::DeclMethod::Default, gfx::DeclUsage::TexCoord, 0},
            gfx::DeclEnd,
        };
        void* data = nullptr;
        if (gfx::Failed(device->CreateVertexDeclaration(kElements, &m_pDeclaration)) ||
            gfx::Failed(device->CreateIndexBuffer(sizeof(kIndices), gfx::Usage::WriteOnly, gfx::Fmt::Index16,
                                                  gfx::Pool::Managed, &m_pIndices)) ||
            gfx::Failed(m_pIndices->Lock(0, sizeof(kIndices), &data, 0)))
            return;
        std::memcpy(data, kIndices, sizeof(kIndices));
        m_bReady = gfx::Succeeded(m_pIndices->Unlock());
    }

    void Release()
    {
        m_pDevice = nullptr;
        m_iFirstVertex = -1;
        m_bReady = false;
        if (!m_pIndices && !m_pDeclaration)
            return;
        // The Core's caches may hold them: they forget them first.
        molvar::Core& core = molvar::Core::Instance();
        for (gfx::Resource* resource :
             {static_cast<gfx::Resource*>(m_pIndices), static_cast<gfx::Resource*>(m_pDeclaration)}) {
            if (!resource)
                continue;
            core.Forget(resource);
            resource->Release();
        }
        m_pIndices = nullptr;
        m_pDeclaration = nullptr;
    }

    gfx::Device* m_pDevice = nullptr;  // the device the quad was made on
    gfx::IndexBuffer* m_pIndices = nullptr;
    gfx::VertexDeclaration* m_pDeclaration = nullptr;
    int m_iFirstVertex = -1;  // in the pool's static set
    bool m_bReady = false;    // made whole on m_pDevice
};

class CFillModifier : public CBKModifier<CFillModifier>, public CBKAnimatable {
public:
    explicit CFillModifier(IEntityFactory* factory) : CBKModifier(factory)
    {
        AddParam(&m_CColor, "Color");
        AddParam(&m_CQuad, "Quad");
        m_CColor.SetPacked(0xFF000000u);
        m_CQuad = false;
        m_CQuad.SetRange("true,false");
    }

    CBKString* GetTypeName() override
    {
        static CBKString name("Example\\Fill");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }

    void Process(const int*) override
    {
        molvar::Core& core = molvar::Core::Instance();
        if (m_CQuad.Get())
            m_CViewport.Draw(core, nullptr, m_CColor.GetPacked());
        else
            core.BKClear(gfx::ClearFlags::Target, m_CColor.GetPacked(), 1.0f);
    }

private:
    molvar::Color m_CColor;
    Brakko::Data::CBKBool m_CQuad;
    CViewportQuad m_CViewport;
};

class CShowTargetModifier : public CBKModifier<CShowTargetModifier>, public CBKAnimatable {
public:
    explicit CShowTargetModifier(IEntityFactory* factory) : CBKModifier(factory) { AddParam(&m_CTarget, "Target"); }

    CBKString* GetTypeName() override
    {
        static CBKString name("Example\\Show Target");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }

    void Process(const int*) override
    {
        // The name may have been set before its target was registered.
        if (!m_CTarget.GetTarget())
            m_CTarget.Resolve();
        const molvar::RenderTarget* target = m_CTarget.GetTarget();
        molvar::Core& core = molvar::Core::Instance();
        // A target is not drawn into itself.
        if (!target || target->GetSlot() < 0 || target->GetSlot() == core.GetCurrentTargetIndex())
            return;
        if (gfx::Texture* texture = core.GetTargetTexture(target->GetSlot()))
            m_CViewport.Draw(core, texture, 0xFFFFFFFFu);
    }

private:
    molvar::Data::CBKRenderTargetRef m_CTarget;
    CViewportQuad m_CViewport;
};

class CExamplePluginFactory : public CBKPluginFactory {
public:
    CExamplePluginFactory()
    {
        AddModifierFactory(new CBKEntitityFactory<CWaveModifier>());
        AddModifierFactory(new CBKEntitityFactory<CRecorderModifier>());
        AddModifierFactory(new CBKEntitityFactory<CFillModifier>());
        AddModifierFactory(new CBKEntitityFactory<CShowTargetModifier>());
        AddControllerFactory(new CBKEntitityFactory<CRampController>());
    }
};

}  // namespace ExamplePlugin

extern "C" __attribute__((visibility("default"))) Brakko::DemoSys::CBKPluginFactory* GetPluginFactory()
{
    static ExamplePlugin::CExamplePluginFactory factory;
    return &factory;
}
