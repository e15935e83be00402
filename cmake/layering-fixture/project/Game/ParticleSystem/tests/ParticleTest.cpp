#include "Game/World/GameObject.h"
