#include "Game/World/GameObjectFactory.h"

// The world-object classes register here as they arrive.
void CGameObjectFactory::RegisterCreators() {}
