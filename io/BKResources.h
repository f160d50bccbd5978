// The table of artwork compiled into the player (icon, box pictures, loader
// picture, settings header), looked up by numeric id through
// CBKIResByteStream. The player registers its pictures at start-up.
#pragma once

namespace Brakko::IO {

// Registers `size` bytes at `data` under `id`, replacing an earlier entry.
// The bytes are neither copied nor owned: they must stay valid for as long as
// the entry exists (compiled-in data lives for the whole run). A null `data`
// or a negative size removes the entry.
void BKRegisterResource(int id, const void* data, int size);

// Finds the bytes registered under `id`.
bool BKFindResource(int id, const void*& data, int& size);

}  // namespace Brakko::IO
