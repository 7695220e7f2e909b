#include "core/solver.h"
