#include "VrPres.h"
