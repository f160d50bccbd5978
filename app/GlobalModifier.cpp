/*
 * Exposes the application to the demo system as a modifier with two parameters: "curtl" picks the
 * current timeline and "dumpfiles" switches the stream dispatcher's file list together with
 * editing mode. CreateGlobalModifier registers the factory in the plugin table if needed, creates
 * the entity and sets its host, which binds the application pointer. Until SetHost has seen a
 * CFendrel, a "curtl" change does nothing and "dumpfiles" changes only the file list.
 */
#include "app/GlobalModifier.h"

#include "app/Fendrel.h"
#include "bkcode/DemoSys/BKPluginFactory.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKMethodPtr.h"
#include "io/BKStreamDispatcher.h"

using Brakko::Common::CBKMethodPtr;
using Brakko::Common::CBKSmartPtr;
using Brakko::Common::IMethodPtr;

namespace {
// Set only when this file registers the factory; if another factory already had the slot, it stays
// null and the modifier is built directly without a factory.
Brakko::DemoSys::IEntityFactory* g_pGlobalFactory = nullptr;
}

CGlobalModifier::CGlobalModifier(Brakko::DemoSys::IEntityFactory* factory) : CBKModifier(factory)
{
    m_pCurrentTimelineParam = AddParam(
        &m_CCurrentTimeline, "curtl",
        CBKSmartPtr<IMethodPtr>(new CBKMethodPtr<CGlobalModifier>(this, &CGlobalModifier::OnCurrentTimelineChanged)));
    AddParam(&m_CDumpFiles, "dumpfiles",
             CBKSmartPtr<IMethodPtr>(new CBKMethodPtr<CGlobalModifier>(this, &CGlobalModifier::OnDumpFilesChanged)));
}

Brakko::Data::CBKString* CGlobalModifier::GetTypeName()
{
    static Brakko::Data::CBKString name("$GLOBAL");
    return &name;
}

void CGlobalModifier::SetHost(Brakko::DemoSys::CBKDemoHost* host)
{
    CBKModifier::SetHost(host);
    if (auto* application = dynamic_cast<CFendrel*>(host))
        m_pApplication = application;
}

void CGlobalModifier::OnCurrentTimelineChanged()
{
    if (!m_pApplication)
        return;
    const int index = m_CCurrentTimeline.Get();
    // With two timelines, only 0 and 1 exist; 2 or -1 fail.
    const bool exists = index >= 0 && static_cast<size_t>(index) < m_pApplication->GetTimeLines().GetSize();
    // A value written by a controller arrives every frame: a bad one keeps
    // the current timeline and is reported once, not thrown into the frame
    // loop. A value set by a command is refused as before.
    if (!exists && m_pCurrentTimelineParam && m_pCurrentTimelineParam->GetController()) {
        if (!m_bReportedBadTimeline) {
            Brakko::Common::CBKLog::Write(
                Brakko::Common::CBKLog::Instance().ErrorLog(),
                Brakko::Data::CBKString::FromFormat("curtl: a controller wrote %d, which names no timeline; the "
                                                    "current timeline stays.\r\n",
                                                    index)
                    .c_str());
            // Cleared again after a valid value, so a later bad controller value is logged once
            // more.
            m_bReportedBadTimeline = true;
        }
        return;
    }
    // A bad value set by a command reaches here and SetCurrentTimeline throws "Index out of
    // bounds".
    m_pApplication->SetCurrentTimeline(index);
    m_bReportedBadTimeline = false;
}

void CGlobalModifier::OnDumpFilesChanged()
{
    const bool on = m_CDumpFiles.Get();
    // Editing makes the frame loop take the command lock, reload changed files and keep running
    // past the timeline's end.
    Brakko::DemoSys::CBKStreamDispatcher::Instance().SetFileList(on);
    if (m_pApplication)
        m_pApplication->SetEditing(on);
}

void RegisterGlobalModifierFactory()
{
    auto& table = Brakko::DemoSys::CPluginFactory::Instance();
    if (!table.HasModifier(Brakko::DemoSys::eGlobalModifier)) {
        g_pGlobalFactory = new Brakko::DemoSys::CBKEntitityFactory<CGlobalModifier>();
        table.RegisterModifier(Brakko::DemoSys::eGlobalModifier, g_pGlobalFactory);
    }
}

Brakko::DemoSys::IEntity* CreateGlobalModifier(CFendrel& application)
{
    RegisterGlobalModifierFactory();
    Brakko::DemoSys::IEntity* entity =
        g_pGlobalFactory ? g_pGlobalFactory->CreateEntity() : new CGlobalModifier(nullptr);
    entity->SetHost(&application);
    return entity;
}
