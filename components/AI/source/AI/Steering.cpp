/*
 * Writes the arrival threshold and the style's name of a movement parameter set into a property
 * container.
 */
#include "AI/Steering.h"

#include "Base/PropertyContainer.h"

namespace NVumAI
{
void SBBValueTraits<SMovementParameters>::Save(CPropertyContainer& container,
                                               const SMovementParameters& value)
{
    static const char* const kStyles[] = {"Run", "Dash", "Walk"};
    container.SetFloat(CPropertyContainer::MakeKey("ArrivalThreshold"), value.ArrivalThreshold);
    // Style is a plain integer, so it is range-checked before indexing the table: 2 gives "Walk",
    // 3 or -1 gives "Unknown".
    const bool known = value.Style >= 0 && value.Style < 3;
    container.SetString(CPropertyContainer::MakeKey("Style"), known ? kStyles[value.Style] : "Unknown");
}
} // namespace NVumAI
