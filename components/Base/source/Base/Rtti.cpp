/*
 * Gives the root class its id, built once on first call.
 */
#include "Base/Rtti.h"

const CRtti::TClassId& CRtti::StaticClassId()
{
    static const TClassId id("CRtti");
    return id;
}
