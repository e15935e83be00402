/*
 * Declares CHigh and includes High.h, which includes this header back.
 */
#pragma once
#include "GameSystem/High.h"

class CHigh;
