/*
 * Makes objects by key and lets a persistent product remember its maker. CreateFromFactory finds
 * the maker, has it create, and passes it to the product through SetFactory. The save methods
 * later write that maker's key, or nothing once the maker is gone.
 */
#include "AI/AIFactoryObject.h"

#include "Base/PropertyContainer.h"

namespace NVumAI
{
namespace
{
const char kFactoryKeyProperty[] = "_factory_key";

// The text of the factory object's key while it lives, else nothing.
bool FactoryKeyText(const std::weak_ptr<CAIFactoryObject>& factory, std::string& text)
{
    // The lock keeps the maker alive while its key is read.
    const std::shared_ptr<CAIFactoryObject> alive = factory.lock();
    if (!alive)
        return false;
    text = alive->GetFactoryKey().GetText();
    return true;
}
} // namespace

// Empty until SetSelf has been called. The self pointer is weak because a shared one would keep
// the object alive forever.
std::shared_ptr<CRtti> CAIFactoryObject::Create() { return m_self.lock(); }

TFactoryKey CAIFactoryObject::GetFactoryKey() const { return TFactoryKey(GetClassId()->GetText()); }

void CAIFactoryObject::SetSelf(const std::shared_ptr<CAIFactoryObject>& self) { m_self = self; }

void CAIPersistentObject::LoadProperties(const CPropertyContainer&, CAIFactory&) {}

void CAIPersistentObject::SaveProperties(CPropertyContainer& properties) const
{
    std::string key;
    if (FactoryKeyText(m_factory, key))
        properties.SetString(CPropertyContainer::MakeKey(kFactoryKeyProperty), key.c_str());
}

void CAIPersistentObject::SaveExposedProperties(CPropertyContainerIdString& properties) const
{
    std::string key;
    if (FactoryKeyText(m_factory, key))
        properties.SetString(CPropertyContainerIdString::MakeKey(kFactoryKeyProperty), key.c_str());
}

void CAIPersistentObject::SetFactory(const std::shared_ptr<CAIFactoryObject>& factory)
{
    m_factory = factory;
}

void CExposedPersistentObject::LoadExposedParams(const CPropertyContainer&) {}

void CExposedPersistentObject::SaveExposedParams(CPropertyContainerIdString&) const {}

std::shared_ptr<CRtti> CreateFromFactory(const CAIFactory& factory, const TFactoryKey& key)
{
    std::shared_ptr<CAIFactoryObject> maker = factory.Find(key);
    if (!maker)
        return {};
    std::shared_ptr<CRtti> product = maker->Create();
    // The kind check must come before the static cast; other products carry no link to their
    // maker. A persistent maker that returns itself becomes its own factory, which the weak
    // pointer makes harmless to its lifetime.
    if (product && product->IsKindOf(CAIPersistentObject::StaticClassId()))
        static_cast<CAIPersistentObject*>(product.get())->SetFactory(maker);
    return product;
}
} // namespace NVumAI
