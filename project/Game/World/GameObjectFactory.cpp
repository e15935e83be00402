#include "Game/World/GameObjectFactory.h"

#include "Game/World/ResourceObject.h"

// The world-object classes register here as they arrive.
void CGameObjectFactory::RegisterCreators() { Register<CResourceObject>("CResourceObject"); }
