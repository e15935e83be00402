#pragma once
#include "../../../Physics/source/Physics/Body.h"
#include "Base/Low.h"
