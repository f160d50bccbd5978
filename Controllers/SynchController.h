#pragma once
// "Syncher": a beat generator. A metrum of "Metrum Length" ms starting at
// "Metrum Offset" is cut into "Beat" beats; within each beat the position x
// (0 to 1) is shaped by "Type" (hold, ramps up or down, reversed), optionally
// scaled per beat by the digits of the beat pattern, and written as
// Min Value + x * Amplify.
//
// A beat of no length (Beat 0, or Metrum Length below Beat) has no position:
// the target then gets Min Value alone.

#include "Controllers/ControllerValues.h"
#include "Data/BKEnum.h"
#include "bkcode/DemoSys/BKController.h"

namespace Brakko::DemoSys {

class CSynchController : public CBKController<CSynchController>, public CBKAnimatable {
public:
    enum EType { eHold = 0, eRampUp = 1, eRampDown = 2, eRampUpReverse = 3, eRampDownReverse = 4 };

    explicit CSynchController(IEntityFactory* factory = nullptr);

    CBKString* GetTypeName() override;
    IAnimatable* GetAnimatable() override { return this; }
    void Process(const int* time) override;

    // The shaped (and pattern-scaled) beat position x at the demo time; false
    // when the beat has no length.
    bool ComputePosition(int time, float& x) const;

    // Rebuilds the pattern from the pattern text, one entry per digit; throws
    // "Only numbers are allowed!" at the first other character, keeping the
    // entries before it.
    void OnPatternChanged();
    const CBKArray<unsigned char>& GetPattern() const { return m_aPattern; }

    // group "Basics"
    Data::CBKUInt m_CMetrumLength;
    Data::CBKByte m_CBeat;
    Data::CBKUInt m_CMetrumOffset;
    Data::CBKByte m_CMetrumCount;  // shown, not used
    Data::CBKFloat m_CAmplify;
    Data::CBKFloat m_CMinValue;
    Data::CBKEnum m_CType;
    // group "Advanced"
    Data::CBKBool m_CAdvanced;
    Data::CBKNumericString m_CPatternText;

protected:
    void OnAttach(IObject*) override;

private:
    // Writes Min Value + scaled with the rules of the target type.
    using Writer = void (*)(CBKParam* param, float scaled, float minValue);
    static void WriteFloat(CBKParam* param, float scaled, float minValue);
    static void WriteInt(CBKParam* param, float scaled, float minValue);
    static void WriteUInt(CBKParam* param, float scaled, float minValue);

    Writer m_pfnWrite = nullptr;
    CBKArray<unsigned char> m_aPattern;
};

}  // namespace Brakko::DemoSys
