#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <memory>
#include <string>

// What the framework needs of an object placed in the world: its class, its
// reading from a property node and its children, and a weak pointer to
// itself. The game's objects implement it; the framework names only this.
// Held by shared pointers.
class IWorldObject
{
public:
    IWorldObject() = default;
    IWorldObject(const IWorldObject&) = delete;
    IWorldObject& operator=(const IWorldObject&) = delete;
    virtual ~IWorldObject() = default;

    virtual const char* GetClassName() const = 0;
    // Reads the object from its property node.
    virtual void SetProperties(const CPropertyContainer& container) = 0;
    // Reads the nested child objects of the node.
    virtual void LoadChildren(const CPropertyContainer& container) = 0;

    void SetSelfPointer(const std::shared_ptr<IWorldObject>& self) { m_self = self; }
    std::shared_ptr<IWorldObject> GetSelfPointer() const { return m_self.lock(); }

private:
    std::weak_ptr<IWorldObject> m_self;
};

// An object names another in its properties by a reference text: first name,
// second name, object id and instance id, separated by the byte 0x07; the ids
// are written as signed decimals, as the data files hold them.
void MakeObjectIdName(const std::string& first, const std::string& second, uint32_t objectId,
                      uint32_t instanceId, std::string& out);
// False, with the outputs untouched, for fewer than three separators. Ids are
// read wide and cut to 32 bits, so ids written as negatives come back whole.
bool ParseObjectIdName(const std::string& text, uint32_t& objectId, uint32_t& instanceId);
