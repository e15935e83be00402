#pragma once
#include "../../../Base/source/Base/Low.h"

class CHigh
{
};
