#pragma once
#include "Base/PropertyContainer.h"

#include <string>

// Assigns to output a deep copy of the first child, in key order, whose
// "_class" string is exactly "SPhysicsParams"; false (output unchanged) when
// no child has it. "_CLASS" does not count.
template <class TContainer> bool FindPhysicsParams(const TContainer& container, TContainer& output)
{
    static const typename TContainer::KeyType classKey = TContainer::MakeKey("_class");
    for (auto child = container.FirstChild(); child != container.End(); child = container.NextChild(child))
    {
        std::string className;
        if (container.ChildAt(child).GetString(classKey, className) && className == "SPhysicsParams")
        {
            output.Assign(container.ChildAt(child));
            return true;
        }
    }
    return false;
}
