#pragma once
#include "Game/World/GameObject.h"
