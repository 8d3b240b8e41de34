#include "Korvel/SecurityOption.h"
