#include "models/statistic.h"
