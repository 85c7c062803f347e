#include "system/utilities.h"
