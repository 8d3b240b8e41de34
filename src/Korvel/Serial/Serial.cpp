#include "Korvel/Serial/Serial.h"
