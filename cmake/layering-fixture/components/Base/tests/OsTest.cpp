#include <unistd.h>
#include "Base/Low.h"
