#pragma once
#include "Base/AppSystem.h"

namespace Input
{
// Keeps the storage devices the saves go to.
class CStorageDeviceManager : public IAppSystem, public CSingle<CStorageDeviceManager>
{
public:
    const char* GetName() const override { return "CStorageDeviceManager"; }
};
} // namespace Input
