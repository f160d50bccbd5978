#pragma once
// The procedural wave controllers: "Sine", "Incoherent Noise" and
// "Perlin Noise". Each computes a result r from the demo time alone and
// writes r * Amplitude + Min Value into an int, unsigned int or float target.

#include "Controllers/ControllerValues.h"
#include "bkcode/DemoSys/BKController.h"

namespace Brakko::DemoSys {

// The 256-entry permutation of the reference improved-noise implementation.
extern const int g_aNoisePermutation[256];

// Frequency, Amplitude, Min Value and the writer shared by the three.
template <class T>
class CBKWaveController : public CBKController<T>, public CBKAnimatable {
public:
    explicit CBKWaveController(IEntityFactory* factory) : CBKController<T>(factory)
    {
        this->m_aSupportedTypes.Add(Data::CBKType<Data::CBKInt>::Instance());
        this->m_aSupportedTypes.Add(Data::CBKType<Data::CBKUInt>::Instance());
        this->m_aSupportedTypes.Add(Data::CBKType<Data::CBKFloat>::Instance());
        m_CFrequency = 1.0f;
        m_CFrequency.SetRange("[0.01,1000.0]");
        m_CAmplitude = 1.0f;
        m_CAmplitude.SetRange("[0.0,100000.0]");
        m_CMinValue = 0.0f;
        AddParam(&m_CFrequency, "Frequency");
        AddParam(&m_CAmplitude, "Amplitude");
        AddParam(&m_CMinValue, "Min Value");
    }

    IAnimatable* GetAnimatable() override { return this; }

    void Process(const int* time) override
    {
        if (!m_pfnWrite || !time) return;
        const float r = Compute(*time);
        m_pfnWrite(this->m_pParam, r * m_CAmplitude.Get() + m_CMinValue.Get());
    }

    // The result r at the demo time, before Amplitude and Min Value.
    virtual float Compute(int time) const = 0;

    Data::CBKFloat m_CFrequency;
    Data::CBKFloat m_CAmplitude;
    Data::CBKFloat m_CMinValue;

protected:
    void OnAttach(IObject*) override
    {
        m_pfnWrite = BKSelectNumericWriter(this->m_pParam, this->m_aSupportedTypes);
    }

    BKValueWriter m_pfnWrite = nullptr;
};

// r = sin(2 pi Frequency t / 1000 + Phase / 180 pi), pi in single precision.
class CSineController : public CBKWaveController<CSineController> {
public:
    explicit CSineController(IEntityFactory* factory = nullptr);
    CBKString* GetTypeName() override;
    float Compute(int time) const override;

    Data::CBKWord m_CPhase;
};

// A new table value every 1000 / Frequency ms: r = P[trunc(Frequency t / 1000) mod 256] / 255.
class CNoiseController : public CBKWaveController<CNoiseController> {
public:
    explicit CNoiseController(IEntityFactory* factory = nullptr) : CBKWaveController(factory) {}
    CBKString* GetTypeName() override;
    float Compute(int time) const override;
};

// The table values blended with the smoothstep of the fraction between them.
class CPerlinNoiseController : public CBKWaveController<CPerlinNoiseController> {
public:
    explicit CPerlinNoiseController(IEntityFactory* factory = nullptr) : CBKWaveController(factory) {}
    CBKString* GetTypeName() override;
    float Compute(int time) const override;
};

}  // namespace Brakko::DemoSys
