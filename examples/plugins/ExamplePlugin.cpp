// An example plugin with two modifiers and one controller.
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
//
// Build: a shared library of its own, compiled with the player's compiler
// and headers, linking none of the player's libraries (docs/plugins.md).

#include <cmath>
#include <cstdio>
#include <string>

#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKEntityFactory.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/common/BKLog.h"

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

class CExamplePluginFactory : public CBKPluginFactory {
public:
    CExamplePluginFactory()
    {
        AddModifierFactory(new CBKEntitityFactory<CWaveModifier>());
        AddModifierFactory(new CBKEntitityFactory<CRecorderModifier>());
        AddControllerFactory(new CBKEntitityFactory<CRampController>());
    }
};

}  // namespace ExamplePlugin

extern "C" __attribute__((visibility("default"))) Brakko::DemoSys::CBKPluginFactory* GetPluginFactory()
{
    static ExamplePlugin::CExamplePluginFactory factory;
    return &factory;
}
