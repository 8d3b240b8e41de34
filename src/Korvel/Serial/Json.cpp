#include "Korvel/Serial/Json.h"
