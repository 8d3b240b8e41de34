#include "Korvel/Serial/RttiUtils.h"
