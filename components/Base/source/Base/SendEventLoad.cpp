/*
 * Fills a send handle from an event-name string held in a property container, with or without
 * subscribing a handler. The overloads that take a property name hash it and forward to the ones
 * that take a key. Those fetch the string before they touch the handle, so a failed lookup changes
 * nothing.
 */
#include "Base/SendEvent.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"

#include <string>

// The property's key is the plain lookup3 hash of its name, as data files
// store it; only event names are lower-cased.
bool CSendEvent::LoadAndSubscribe(CSendEvent& handle, const char* propertyName, const char* label,
                                  const CPropertyContainer& container, NEvent::CEventHandler* handler)
{
    return LoadAndSubscribe(handle, MakeKeyFromString(propertyName), handler, label, container);
}

bool CSendEvent::LoadAndSubscribe(CSendEvent& handle, uint32_t key, NEvent::CEventHandler* handler,
                                  const char* label, const CPropertyContainer& container)
{
    std::string names;
    if (!container.GetString(key, names))
        return false;
    // The handler has to leave the old channels before Parse replaces them; afterwards the handle
    // no longer lists them and could not unsubscribe it there.
    handle.Unsubscribe(handler);
    handle.Parse(names.c_str(), label, true);
    handle.Subscribe(handler);
    return true;
}

bool CSendEvent::Load(CSendEvent& handle, const char* propertyName, const char* label,
                      const CPropertyContainer& container)
{
    return Load(handle, MakeKeyFromString(propertyName), label, container);
}

bool CSendEvent::Load(CSendEvent& handle, uint32_t key, const char* label,
                      const CPropertyContainer& container)
{
    std::string names;
    if (!container.GetString(key, names))
        return false;
    handle.Parse(names.c_str(), label, false);
    return true;
}
