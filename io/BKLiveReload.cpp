/*
 * Records which files each owner reads while its reload scope is active, watches those files, and
 * later runs each affected owner's reload function once per batch of settled changes. Scopes form
 * a stack linked through their outer pointers and headed by m_pInnermost. Each SScope is pushed by
 * Begin and popped by End, and CBKReloadScope pairs the two calls. Two maps are kept in step:
 * m_COwners (owner to reload function and files) and m_COwnersOfFile (file to owners). Nothing is
 * recorded until Enable has created a watcher.
 */
#include "io/BKLiveReload.h"

#include <algorithm>
#include <unordered_set>

#include "platform/os/FileWatcher.h"

namespace Brakko::DemoSys {

using fendrel::os::FileWatcher;

CBKLiveReload& CBKLiveReload::Instance()
{
    // A heap object with no delete, so no destructor runs at exit and late Forget calls still
    // reach live maps.
    static auto* instance = new CBKLiveReload();
    return *instance;
}

CBKLiveReload::CBKLiveReload() = default;
CBKLiveReload::~CBKLiveReload() = default;

bool CBKLiveReload::Enable(std::chrono::milliseconds settle)
{
    // Disable runs first, so a second Enable drops every earlier record. An Enable that then fails
    // leaves the system off even if it was on before.
    Disable();
    auto watcher = std::make_unique<FileWatcher>(settle);
    if (!watcher->IsAvailable())
        return false;
    m_pWatcher = std::move(watcher);
    return true;
}

void CBKLiveReload::Disable()
{
    m_pWatcher.reset();
    m_COwners.clear();
    m_COwnersOfFile.clear();
}

void CBKLiveReload::Begin(SScope& scope, ReloadFunction reload)
{
    // Loading anew: the files of the last load may not be read this time.
    Unlink(scope.owner);
    // operator[] creates the owner entry on its first Begin. Each Begin replaces the reload
    // function, and Unlink has just emptied the owner's file list.
    m_COwners[scope.owner].reload = std::move(reload);
    // Pushes the scope: the previous head is saved in the scope and restored by End.
    scope.outer = m_pInnermost;
    m_pInnermost = &scope;
}

void CBKLiveReload::End(SScope& scope)
{
    // Scopes live on the stack: the one ending is the innermost.
    m_pInnermost = scope.outer;
}

void CBKLiveReload::Opened(const std::string& path)
{
    // Files opened outside any scope, or inside a scope whose owner was forgotten, are neither
    // watched nor recorded.
    if (!m_pWatcher || !m_pInnermost || !m_pInnermost->owner)
        return;
    const std::string file = FileWatcher::AbsolutePath(path);
    // A file the watcher refuses is not recorded either, so it can never trigger a reload.
    if (!m_pWatcher->Watch(file))
        return;
    const void* owner = m_pInnermost->owner;
    // Both directions are updated and duplicates skipped, so an owner that opens one file twice is
    // listed once on each side.
    std::vector<const void*>& owners = m_COwnersOfFile[file];
    if (std::find(owners.begin(), owners.end(), owner) == owners.end())
        owners.push_back(owner);
    std::vector<std::string>& files = m_COwners[owner].files;
    if (std::find(files.begin(), files.end(), file) == files.end())
        files.push_back(file);
}

void CBKLiveReload::Unlink(const void* owner)
{
    const auto found = m_COwners.find(owner);
    if (found == m_COwners.end())
        return;
    // The owner keeps its m_COwners entry and reload function. File entries may be left with empty
    // owner lists, which is why IsRecorded checks for emptiness.
    for (const std::string& file : found->second.files) {
        auto& owners = m_COwnersOfFile[file];
        owners.erase(std::remove(owners.begin(), owners.end(), owner), owners.end());
    }
    found->second.files.clear();
}

void CBKLiveReload::Forget(const void* owner)
{
    Unlink(owner);
    m_COwners.erase(owner);
    // Any scope of this owner still on the stack stops recording. Its End still pops it normally.
    for (SScope* s = m_pInnermost; s; s = s->outer)
        if (s->owner == owner)
            s->owner = nullptr;  // what it still opens belongs to nobody
}

std::vector<CBKLiveReload::SReload> CBKLiveReload::ReloadChanged()
{
    std::vector<SReload> done;
    if (!m_pWatcher)
        return done;
    std::vector<std::pair<std::string, const void*>> work;
    std::unordered_set<const void*> queued;
    // Each owner is queued once, under the first settled file that names it. For example, if a.fx
    // and b.inc both belong to effect E and b.inc also belongs to texture T, the work is (a.fx, E)
    // then (b.inc, T).
    for (const std::string& file : m_pWatcher->TakeSettled()) {
        const auto owners = m_COwnersOfFile.find(file);
        if (owners == m_COwnersOfFile.end())
            continue;
        for (const void* owner : owners->second)
            if (owner && queued.insert(owner).second)
                work.emplace_back(file, owner);
    }
    // Reloads run only after the lists are walked, because a reload opens a scope whose Begin
    // calls Unlink, which edits the vectors in m_COwnersOfFile.
    for (const auto& [file, owner] : work) {
        // An earlier reload may have destroyed this owner.
        const auto found = m_COwners.find(owner);
        if (found == m_COwners.end() || !found->second.reload)
            continue;
        const ReloadFunction reload = found->second.reload;  // the owner may replace it while reloading
        SReload result;
        result.file = file;
        const auto start = std::chrono::steady_clock::now();
        // Exceptions become an error text, and succeeded stays false, so nothing escapes to the
        // drawing thread.
        try {
            result.succeeded = reload(result.error);
        } catch (const std::exception& e) {
            result.error = e.what();
        } catch (...) {
            result.error = "unknown error";
        }
        // A reload that returns false without a message still gets a reason.
        if (!result.succeeded && result.error.empty())
            result.error = "could not be loaded";
        // The time covers the whole reload call, including failed ones.
        result.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        done.push_back(std::move(result));
    }
    return done;
}

std::size_t CBKLiveReload::GetWatchedCount() const { return m_pWatcher ? m_pWatcher->WatchedCount() : 0; }

bool CBKLiveReload::IsRecorded(const std::string& path) const
{
    // The path is made absolute just as in Opened, so relative and absolute spellings of one file
    // match.
    const auto found = m_COwnersOfFile.find(FileWatcher::AbsolutePath(path));
    return found != m_COwnersOfFile.end() && !found->second.empty();
}

CBKReloadScope::CBKReloadScope(const void* owner, CBKLiveReload::ReloadFunction reload)
{
    CBKLiveReload& live = CBKLiveReload::Instance();
    // With reloading off or a null owner, the scope stays inactive: nothing is pushed and the
    // destructor does nothing.
    if (!live.IsEnabled() || owner == nullptr)
        return;
    m_CScope.owner = owner;
    live.Begin(m_CScope, std::move(reload));
    m_bActive = true;
}

CBKReloadScope::~CBKReloadScope()
{
    // Only an active scope was pushed, so only it may be popped.
    if (m_bActive)
        CBKLiveReload::Instance().End(m_CScope);
}

}  // namespace Brakko::DemoSys
