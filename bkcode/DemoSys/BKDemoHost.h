#pragma once
// CBKDemoHost: what the application object keeps for the demo graph: the
// complexes, the plugin list with its loaded libraries, the selected entity,
// and the operations on them that the commands use (loading and describing
// plugins, creating entities, finding complexes and keyframe lists).
//
// The application derives from it; entities receive it through SetHost.
// Replies to the editing tool go through IBKReplyChannel when one exists.

#include <memory>

#include "bkcode/DemoSys/BKComplex.h"
#include "bkcode/DemoSys/BKComplexIndex.h"
#include "bkcode/DemoSys/BKDemoClock.h"
#include "bkcode/DemoSys/BKEntityFactory.h"
#include "bkcode/DemoSys/BKKeyFrameable.h"

namespace fendrel::os {
class SharedLibrary;
}

namespace Brakko::DemoSys {

// Sends one reply message (type, text) to the editing tool.
class IBKReplyChannel {
public:
    virtual ~IBKReplyChannel() = default;
    virtual void Send(int type, const char* text) = 0;
};

enum class EEntityKind { eModifier, eController };

class CBKDemoHost {
public:
    struct _sPluginInfo {
        CBKPluginFactory* m_pFactory = nullptr;  // owned by its library or the process
        CBKString m_CName;                       // "<internal>" or the library's file name
        // One type name per factory: modifier factories in order, then
        // controller factories. Describing or loading the entry again names
        // the same positions, so each type is listed once and its position
        // is its factory's. A factory that never made an entity leaves an
        // empty name.
        CBKArray<CBKString> m_aTypeNames;
    };

    // The built-in plugin factory becomes the first entry, "<internal>".
    explicit CBKDemoHost(CBKPluginFactory* builtIn);
    // Cleans up and destroys every complex, then unloads the plugin libraries.
    virtual ~CBKDemoHost();

    CBKDemoHost(const CBKDemoHost&) = delete;
    CBKDemoHost& operator=(const CBKDemoHost&) = delete;

    // --- replies ---------------------------------------------------------------
    // Null when no editing tool is connected.
    virtual IBKReplyChannel* GetReplyChannel() { return m_pReplyChannel; }
    void SetReplyChannel(IBKReplyChannel* channel) { m_pReplyChannel = channel; }
    // The text and a line break to the error log, and a type-1 reply when connected.
    virtual void ErrorReply(const char* text);

    // --- the demo clock ----------------------------------------------------------
    // What the frame loop and the timelines read the demo time from (null
    // until the application gives one).
    IBKDemoClock* GetDemoClock() const { return m_pDemoClock; }
    void SetDemoClock(IBKDemoClock* clock) { m_pDemoClock = clock; }

    // --- complexes -------------------------------------------------------------
    // In creation order. Changed only through NewComplex, RemoveComplex and
    // DestroyComplexes, which keep the name index in step.
    const CBKArray<CBKComplex*>& GetComplexes() const { return m_aComplexes; }
    // First (last) match in list order, any letter case; null when absent.
    // Found through the name index, not by scanning the list.
    CBKComplex* FindComplex(const CBKString& name) const { return m_CComplexIndex.FindFirst(name); }
    CBKComplex* FindLastComplex(const CBKString& name) const { return m_CComplexIndex.FindLast(name); }
    // "Complex %d" with the smallest number no complex carries.
    CBKString GetFreeComplexName() const { return m_CComplexIndex.GetFreeName(); }
    // A new complex with the first free name, appended to the list.
    CBKComplex* NewComplex();
    // Takes a complex out of the list and deletes it (its entities are not released).
    void RemoveComplex(CBKComplex* complex);
    // Cleans up and deletes every complex from the index on.
    void DestroyComplexes(size_t from = 0);

    // --- selection -------------------------------------------------------------
    IEntity* GetSelectedEntity() const { return m_pSelectedEntity; }
    CBKParamBlock* GetSelectedBlock() const { return m_pSelectedBlock; }
    void Select(IEntity* entity, CBKParamBlock* block)
    {
        m_pSelectedEntity = entity;
        m_pSelectedBlock = block;
    }

    // --- plugins ---------------------------------------------------------------
    void SetPluginDirectory(const CBKString& directory) { m_CPluginDirectory = directory; }
    const CBKString& GetPluginDirectory() const { return m_CPluginDirectory; }
    CBKArray<_sPluginInfo>& GetPlugins() { return m_aPlugins; }

    // Loads every "*.so" of the plugin directory and learns the type names of
    // every entry (describing them to the editing tool when connected).
    void LoadPlugins();
    // Describes the modifiers or controllers of an entry to the channel.
    void DescribePlugin(_sPluginInfo& entry, IBKReplyChannel& channel, EEntityKind kind);
    // Creates an entity of the type in a new complex and selects it; null
    // after an error reply. complexOut receives the new complex.
    IEntity* CreateEntity(const CBKString& typeName, const CBKString& entityName, EEntityKind kind,
                          CBKComplex** complexOut = nullptr);

    // --- keyframe commands -----------------------------------------------------
    // The keyframe list of a controller named in a complex; null with the
    // error text of the failed step.
    CBKKeyFrameable* FindKeyFrameable(const CBKString& complexName, const CBKString& entityName,
                                      CBKString& error) const;

private:
    void LearnTypeNames(_sPluginInfo& entry);

    IBKReplyChannel* m_pReplyChannel = nullptr;
    IBKDemoClock* m_pDemoClock = nullptr;
    CBKArray<CBKComplex*> m_aComplexes;
    CBKComplexIndex m_CComplexIndex;
    CBKArray<_sPluginInfo> m_aPlugins;
    CBKArray<fendrel::os::SharedLibrary*> m_aLibraries;
    CBKString m_CPluginDirectory;
    IEntity* m_pSelectedEntity = nullptr;
    CBKParamBlock* m_pSelectedBlock = nullptr;
};

}  // namespace Brakko::DemoSys
