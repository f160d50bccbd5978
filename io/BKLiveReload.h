// CBKLiveReload: files changed on disk while the player runs as the editing
// tool's preview are loaded again by the objects that read them.
//
// A loader reads inside a CBKReloadScope naming itself and how it reloads;
// every file the stream dispatcher opens from the file system meanwhile
// (an effect's includes too) is recorded against that owner, and watched.
// Scopes nest: a file belongs to the innermost one. ReloadChanged, called on
// the thread that draws between two frames, runs the reload operation of
// each owner of every file that changed and has been quiet for the settle
// time. A reload that fails must keep the old object; its error is
// reported, never thrown.
//
// Off until Enable: a finished demo reads from its archive and watches
// nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace fendrel::os {
class FileWatcher;
}

namespace Brakko::DemoSys {

class CBKLiveReload {
public:
    // Never destroyed: objects that go away during the process's exit still
    // tell it so.
    static CBKLiveReload& Instance();

    // Loads the owner again from its files; false with `error` set when
    // that failed and the old state was kept.
    using ReloadFunction = std::function<bool(std::string& error)>;

    struct SReload {
        std::string file;     // the changed file that asked for it
        bool succeeded = false;
        std::string error;    // when it failed
        double milliseconds = 0;
    };

    CBKLiveReload();
    ~CBKLiveReload();
    CBKLiveReload(const CBKLiveReload&) = delete;
    CBKLiveReload& operator=(const CBKLiveReload&) = delete;

    // Starts recording and watching; false when the system cannot watch
    // files (then it stays off).
    bool Enable(std::chrono::milliseconds settle = std::chrono::milliseconds(100));
    // Stops, and forgets every file and owner.
    void Disable();
    bool IsEnabled() const { return m_pWatcher != nullptr; }

    // The dispatcher reports each file it opened from the file system.
    void Opened(const std::string& path);
    // An owner that goes away.
    void Forget(const void* owner);

    // Reloads the owners of the files that changed and settled, each owner
    // once; what happened, in order.
    std::vector<SReload> ReloadChanged();

    std::size_t GetWatchedCount() const;
    bool IsRecorded(const std::string& path) const;

private:
    friend class CBKReloadScope;
    struct SOwner {
        ReloadFunction reload;
        std::vector<std::string> files;
    };
    struct SScope {
        const void* owner;
        SScope* outer;
    };

    void Begin(SScope& scope, ReloadFunction reload);
    void End(SScope& scope);
    void Unlink(const void* owner);

    std::unique_ptr<fendrel::os::FileWatcher> m_pWatcher;
    SScope* m_pInnermost = nullptr;
    std::unordered_map<const void*, SOwner> m_COwners;
    std::unordered_map<std::string, std::vector<const void*>> m_COwnersOfFile;  // in load order
};

// Marks the reading of one object: construct before its first file is
// opened, keep until the last one is closed. Cheap while reloading is off.
class CBKReloadScope {
public:
    CBKReloadScope(const void* owner, CBKLiveReload::ReloadFunction reload);
    ~CBKReloadScope();
    CBKReloadScope(const CBKReloadScope&) = delete;
    CBKReloadScope& operator=(const CBKReloadScope&) = delete;

private:
    CBKLiveReload::SScope m_CScope{};
    bool m_bActive = false;
};

}  // namespace Brakko::DemoSys
