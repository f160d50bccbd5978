// CGlobalModifier ("$GLOBAL"): lets commands steer the application through
// the ordinary parameter commands. "curtl" picks the current timeline,
// "dumpfiles" switches the file list and the editing mode.
#pragma once

#include "Data/BKObject.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/DemoSys/BKParam.h"

class CFendrel;

class CGlobalModifier : public Brakko::DemoSys::CBKModifier<CGlobalModifier>, public Brakko::DemoSys::CBKAnimatable {
public:
    explicit CGlobalModifier(Brakko::DemoSys::IEntityFactory* factory = nullptr);

    Brakko::Data::CBKString* GetTypeName() override;
    Brakko::DemoSys::IAnimatable* GetAnimatable() override { return this; }
    void Process(const int*) override {}
    // The application is found through the host the entity is given.
    void SetHost(Brakko::DemoSys::CBKDemoHost* host) override;
    void SetApplication(CFendrel* application) { m_pApplication = application; }

private:
    void OnCurrentTimelineChanged();
    void OnDumpFilesChanged();

    Brakko::Data::CBKInt m_CCurrentTimeline{0};
    Brakko::Data::CBKBool m_CDumpFiles{true};
    CFendrel* m_pApplication = nullptr;
    Brakko::DemoSys::CBKParam* m_pCurrentTimelineParam = nullptr;
    // An animated "curtl" that names no timeline is logged once per bad spell.
    bool m_bReportedBadTimeline = false;
};

// Puts the factory at its place in the built-in table (once per process).
void RegisterGlobalModifierFactory();
// A new "$GLOBAL" modifier made by that factory, bound to the application.
Brakko::DemoSys::IEntity* CreateGlobalModifier(CFendrel& application);
