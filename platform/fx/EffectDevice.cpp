// The effect runtime's binding to the graphics device: the default state
// manager, shader objects and texture references.
#include "platform/fx/EffectInternal.h"
#include "platform/gfx/Device.h"

namespace fendrel::fx {

namespace {

// Forwards every call unchanged to the device, including the fixed-function ones the base class
// leaves as no-ops, so passes that set transforms, lights or the material reach the device. The
// device pointer is stored as given and never released here.
class DeviceStateManager : public StateManager {
public:
    explicit DeviceStateManager(gfx::Device* device) : m_device(device) {}
    void SetRenderState(uint32_t state, uint32_t value) override { m_device->SetRenderState(state, value); }
    void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override
    {
        m_device->SetSamplerState(sampler, type, value);
    }
    void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override
    {
        m_device->SetTextureStageState(stage, type, value);
    }
    void SetTexture(uint32_t stage, gfx::BaseTexture* texture) override { m_device->SetTexture(stage, texture); }
    void SetVertexShader(gfx::VertexShader* shader) override { m_device->SetVertexShader(shader); }
    void SetPixelShader(gfx::PixelShader* shader) override { m_device->SetPixelShader(shader); }
    void SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t registers) override
    {
        m_device->SetVertexShaderConstantF(start, data, registers);
    }
    void SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t registers) override
    {
        m_device->SetPixelShaderConstantF(start, data, registers);
    }
    void SetTransform(uint32_t state, const gfx::Matrix& matrix) override { m_device->SetTransform(state, matrix); }
    void SetLight(uint32_t index, const gfx::Light& light) override { m_device->SetLight(index, light); }
    void LightEnable(uint32_t index, bool enable) override { m_device->LightEnable(index, enable); }
    void SetMaterial(const gfx::Material& material) override { m_device->SetMaterial(material); }
    void SetFVF(uint32_t fvf) override { m_device->SetFVF(fvf); }
    void SetNPatchMode(float segments) override { m_device->SetNPatchMode(segments); }

private:
    gfx::Device* m_device;
};

} // namespace

// The default manager an effect falls back on when the caller sets none; each call it receives
// goes through the device passed here.
std::unique_ptr<StateManager> MakeDeviceStateManager(gfx::Device* device)
{
    return std::make_unique<DeviceStateManager>(device);
}

// Creates the vertex object when shader.vertex is set, otherwise the pixel object; only the
// matching out-pointer is written. On failure, an object the device still returned has its log
// copied into log, is released and its pointer nulled, so the caller never keeps a shader that
// failed; log is left untouched when no object came back.
bool CreateDeviceShader(gfx::Device* device, CompiledShader& shader, gfx::VertexShader** vs, gfx::PixelShader** ps,
                        std::string& log)
{
    if (shader.vertex) {
        gfx::Result r = device->CreateVertexShader(shader.glsl.c_str(), vs);
        if (!gfx::Succeeded(r)) {
            if (*vs) {
                log = (*vs)->GetLog();
                (*vs)->Release();
                *vs = nullptr;
            }
            return false;
        }
        // Each moved input's location, usage and usage index is narrowed to 8 bits and handed to
        // the shader object, so it can bind those attributes by semantic; an empty list is passed
        // as well.
        std::vector<gfx::InputLocation> moved;
        for (const CompiledShader::MovedInput& m : shader.movedInputs)
            moved.push_back({static_cast<uint8_t>(m.location), static_cast<uint8_t>(m.semantic.usage),
                             static_cast<uint8_t>(m.semantic.usageIndex)});
        (*vs)->SetInputLocations(moved);
        return true;
    }
    gfx::Result r = device->CreatePixelShader(shader.glsl.c_str(), ps);
    if (!gfx::Succeeded(r)) {
        if (*ps) {
            log = (*ps)->GetLog();
            (*ps)->Release();
            *ps = nullptr;
        }
        return false;
    }
    return true;
}

// Either pointer may be null; each non-null one loses one reference.
void ReleaseDeviceShader(gfx::VertexShader* vs, gfx::PixelShader* ps)
{
    if (vs)
        vs->Release();
    if (ps)
        ps->Release();
}

// Null is ignored. Each call must be balanced by one ReleaseTextureReference on the same texture.
void AddTextureReference(gfx::BaseTexture* texture)
{
    if (texture)
        texture->AddRef();
}

void ReleaseTextureReference(gfx::BaseTexture* texture)
{
    if (texture)
        texture->Release();
}

} // namespace fendrel::fx
