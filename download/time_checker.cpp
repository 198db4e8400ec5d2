// TimeChecker is header-only; this unit gives the library a home for it.
#include "download/time_checker.h"
