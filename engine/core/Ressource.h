// Ressource: the base of every engine resource that the managers share by
// name (textures, materials). A resource has a name, a size figure (always 0
// here) and a loaded flag; Load may be asked again after Unload.
#pragma once

#include "bkcode/common/BKString.h"

namespace molvar {

class Ressource {
public:
    explicit Ressource(const char* name) : m_CName(name ? name : "") {}
    virtual ~Ressource() = default;
    Ressource(const Ressource&) = delete;
    Ressource& operator=(const Ressource&) = delete;

    virtual int GetSize() const { return m_iSize; }
    // True when the resource is usable afterwards; true at once when loaded.
    virtual bool Load() = 0;
    virtual void Unload() {}

    const Brakko::Data::CBKString& GetName() const { return m_CName; }
    bool IsLoaded() const { return m_bLoaded; }

protected:
    Brakko::Data::CBKString m_CName;
    int m_iSize = 0;
    bool m_bLoaded = false;
};

}  // namespace molvar
