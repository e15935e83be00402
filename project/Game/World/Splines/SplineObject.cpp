/*
 * Stores a curve's floats and matrix, and keeps a process-wide map from name hash to spline.
 * SetProperties files the object under its name, Find hands out a weak pointer that the caller
 * must lock, and the destructor takes the entry out. The map holds weak pointers, so it does not
 * keep a spline alive.
 */
#include "Game/World/Splines/SplineObject.h"

#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"

#include <map>
#include <string>

namespace
{
// Main thread only; never cleared as a whole.
std::map<uint32_t, std::weak_ptr<CSplineObject>>& SplineRegistry()
{
    static std::map<uint32_t, std::weak_ptr<CSplineObject>> registry;
    return registry;
}
} // namespace

CSplineObject::~CSplineObject() { Unregister(m_key, this); }

uint32_t CSplineObject::MakeNameKey(std::string_view name)
{
    const std::string lower = ToLower(name);
    return HashLittle(lower.data(), lower.size(), 0);
}

void CSplineObject::Register(uint32_t key, const std::weak_ptr<CSplineObject>& spline)
{
    SplineRegistry().emplace(key, spline);
}

void CSplineObject::Unregister(uint32_t key, const CSplineObject* owner)
{
    auto& registry = SplineRegistry();
    const auto it = registry.find(key);
    if (it == registry.end())
        return;
    // In the destructor the last shared pointer is already gone, so lock gives null and the entry
    // goes through the first test. The pointer comparison serves a living spline that changes its
    // name.
    const std::shared_ptr<CSplineObject> held = it->second.lock();
    if (!held || held.get() == owner)
        registry.erase(it);
}

std::weak_ptr<CSplineObject> CSplineObject::Find(uint32_t key)
{
    const auto& registry = SplineRegistry();
    const auto it = registry.find(key);
    return it == registry.end() ? std::weak_ptr<CSplineObject>() : it->second;
}

void CSplineObject::SetProperties(const CPropertyContainer& node)
{
    // Objects of this class carry no object id.
    if (const CPropertyValue::FloatList* points =
            node.GetValue(CPropertyContainer::MakeKey("spline_points")).GetFloatList())
        m_points = *points;
    std::string name;
    if (node.GetString(CPropertyContainer::MakeKey("register_name"), name) && !name.empty())
    {
        // Must come before m_key is overwritten, or the entry under the old name could no longer
        // be found.
        Unregister(m_key, this);
        m_key = MakeNameKey(name);
        Register(m_key, std::static_pointer_cast<CSplineObject>(GetSelfPointer()));
    }
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_world);
}

bool CSplineObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}
