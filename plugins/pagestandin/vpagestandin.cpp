#include "vpagestandin.h"
