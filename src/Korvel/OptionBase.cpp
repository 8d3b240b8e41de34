#include "Korvel/OptionBase.h"
