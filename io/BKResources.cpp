/*
 * Keeps a process-wide map from resource id to a pointer and size, without copying the bytes. The
 * map is shared by registration and lookup, and one mutex serializes all access, so start-up
 * registration and stream construction may run on different threads.
 */
#include "io/BKResources.h"

#include <map>
#include <mutex>
#include <utility>

namespace Brakko::IO {

namespace {

struct ResourceTable {
    std::mutex lock;
    std::map<int, std::pair<const void*, int>> entries;
};

ResourceTable& Table()
{
    // Built on first use, so registration may happen before any other static is ready.
    static ResourceTable table;
    return table;
}

}  // namespace

void BKRegisterResource(int id, const void* data, int size)
{
    ResourceTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // Removal also happens for an id that was never registered, which is harmless for
    // std::map::erase.
    if (data == nullptr || size < 0)
        table.entries.erase(id);
    else
        table.entries[id] = {data, size};
}

bool BKFindResource(int id, const void*& data, int& size)
{
    ResourceTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto entry = table.entries.find(id);
    if (entry == table.entries.end())
        return false;
    // On a miss the outputs are left untouched.
    data = entry->second.first;
    size = entry->second.second;
    return true;
}

}  // namespace Brakko::IO
