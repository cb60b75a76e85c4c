#include "MappingMimeData.h"
