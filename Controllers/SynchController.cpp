/*
 * Produces the Syncher's beat signal. The constructor sets defaults and registers the parameters,
 * OnAttach picks a writer for a float, int or unsigned target, and Process turns the time into a
 * shaped beat position with ComputePosition and hands the amplified value to that writer. The
 * pattern digits live in m_aPattern, which OnPatternChanged rebuilds as the pattern text's method
 * call-back. ComputePosition reads them only while Advanced Synching is on. With an unsupported
 * parameter no writer is set and Process does nothing.
 */
#include "Controllers/SynchController.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKMethodPtr.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKMethodPtr;
using Brakko::Data::Exceptions::CBKException;
using namespace ControllerValues;

CSynchController::CSynchController(IEntityFactory* factory) : CBKController(factory)
{
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKInt>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKUInt>::Instance());
    m_aSupportedTypes.Add(Data::CBKType<Data::CBKFloat>::Instance());

    // Defaults of 1000 ms and Beat 4 give beats of 250 ms.
    m_CMetrumLength = 1000u;
    m_CMetrumLength.SetRange("[1,]");
    m_CBeat = static_cast<unsigned char>(4);
    m_CBeat.SetRange("[1,}");
    m_CMetrumOffset = 0u;
    m_CMetrumCount = static_cast<unsigned char>(1);
    m_CAmplify = 1.0f;
    m_CMinValue = 0.0f;
    m_CType.AddItem(eHold, "Hold");
    m_CType.AddItem(eRampUp, "Ramp Up");
    m_CType.AddItem(eRampDown, "Ramp Down");
    m_CType.AddItem(eRampUpReverse, "Ramp Up Reverse");
    m_CType.AddItem(eRampDownReverse, "Ramp Down Reverse");
    m_CType.SetKey(eHold);
    m_CAdvanced = false;

    auto* basics = AddGizmo("Basics");
    basics->AddParam(&m_CMetrumLength, "Metrum Length");
    basics->AddParam(&m_CBeat, "Beat");
    basics->AddParam(&m_CMetrumOffset, "Metrum Offset");
    basics->AddParam(&m_CMetrumCount, "Metrum Count");
    basics->AddParam(&m_CAmplify, "Amplify");
    basics->AddParam(&m_CMinValue, "Min Value");
    basics->AddParam(&m_CType, "Type");

    auto* advanced = AddGizmo("Advanced");
    advanced->AddParam(&m_CAdvanced, "Advanced Synching");
    advanced->AddParam(
        &m_CPatternText, "Beat Pattern (130024..)",
        CBKSmartPtr<IMethodPtr>(new CBKMethodPtr<CSynchController>(this, &CSynchController::OnPatternChanged)));
}

CBKString* CSynchController::GetTypeName()
{
    static CBKString name("Syncher");
    return &name;
}

void CSynchController::OnAttach(IObject*)
{
    m_pfnWrite = nullptr;
    // The target is taken from the attached parameter rather than from the argument; with no
    // parameter the lookup yields null and no writer is chosen.
    IObject* target = m_pParam ? m_pParam->GetObj() : nullptr;
    if (!IsSupported(target, m_aSupportedTypes)) return;
    if (IsOf<Data::CBKFloat>(target)) m_pfnWrite = &WriteFloat;
    else if (IsOf<Data::CBKInt>(target)) m_pfnWrite = &WriteInt;
    else if (IsOf<Data::CBKUInt>(target)) m_pfnWrite = &WriteUInt;
}

void CSynchController::OnPatternChanged()
{
    m_aPattern.RemoveAll();
    for (const char* c = m_CPatternText.c_str(); *c; ++c) {
        // The test is on character codes, so signs, spaces and letters all throw.
        if (*c < '0' || *c > '9') throw CBKException("Only numbers are allowed!");
        m_aPattern.Add(static_cast<unsigned char>(*c - '0'));
    }
}

bool CSynchController::ComputePosition(int time, float& x) const
{
    const std::uint32_t offset = m_CMetrumOffset.Get();
    // Compared as signed numbers: a time before zero is before any offset.
    const std::uint32_t local =
        static_cast<std::int64_t>(time) < static_cast<std::int64_t>(offset)
            ? 0u
            : static_cast<std::uint32_t>(static_cast<std::int64_t>(time) - static_cast<std::int64_t>(offset));
    const std::uint32_t beat = m_CBeat.Get();
    // Beat 0 is tested before the division, and a length below Beat gives 0 by integer division,
    // e.g. 3 / 4 = 0.
    const std::uint32_t beatLength = beat ? m_CMetrumLength.Get() / beat : 0u;
    if (beatLength == 0) return false;
    // E.g. offset 0, length 1000, Beat 4 and time 1130 give beatLength 250, beatIndex 4, position
    // 130 and x = 0.52.
    const std::uint32_t beatIndex = local / beatLength;
    const std::uint32_t position = local % beatLength;
    x = static_cast<float>(position) / static_cast<float>(beatLength);

    switch (m_CType.GetKey()) {
        // Ranges: Hold is 1, Ramp Up 0 to 1, Ramp Down 0 to -1, Ramp Up Reverse 1 to 0 and Ramp
        // Down Reverse -1 to 0.
        case eHold: x = 1.0f; break;
        case eRampUp: break;
        case eRampDown: x = -x; break;
        case eRampUpReverse: x = 1.0f - x; break;
        case eRampDownReverse: x = x - 1.0f; break;
        default: break;
    }
    const bool patterned = m_CAdvanced.Get() && !m_aPattern.IsEmpty();
    if (patterned) {
        // The pattern repeats over the beats: with digits 2 and 1, beat index 4 takes entry 4 % 2
        // = 0 and doubles x.
        const size_t index = (beatIndex % m_aPattern.GetSize()) % 256;
        x *= static_cast<float>(m_aPattern[index]);
    }
    return true;
}

void CSynchController::Process(const int* time)
{
    if (!m_pfnWrite || !time) return;
    float x = 0.0f;
    const bool hasBeat = ComputePosition(*time, x);
    // E.g. x = 0.52, Amplify 2 and Min Value 1 write 2.04 to a float target.
    m_pfnWrite(m_pParam, hasBeat ? x * m_CAmplify.Get() : 0.0f, m_CMinValue.Get());
}

void CSynchController::WriteFloat(CBKParam* param, float scaled, float minValue)
{
    static_cast<Data::CBKFloat*>(param->GetObj())->Set(minValue + scaled);
    param->RunCallback();
}

void CSynchController::WriteInt(CBKParam* param, float scaled, float minValue)
{
    // Each part is truncated separately: scaled 2.7 and Min Value 1.6 give 2 + 1 = 3, not the
    // truncation of 4.3.
    const std::int64_t sum = static_cast<std::int64_t>(TruncToInt32(scaled)) + TruncToInt32(minValue);
    static_cast<Data::CBKInt*>(param->GetObj())->Set(Wrap32(sum));
    param->RunCallback();
}

void CSynchController::WriteUInt(CBKParam* param, float scaled, float minValue)
{
    // Added as unsigned 64-bit numbers: only the low 32 bits are kept.
    const std::uint64_t sum =
        static_cast<std::uint64_t>(TruncToInt64(scaled)) + static_cast<std::uint64_t>(TruncToInt64(minValue));
    static_cast<Data::CBKUInt*>(param->GetObj())->Set(static_cast<std::uint32_t>(sum));
    param->RunCallback();
}

}  // namespace Brakko::DemoSys
