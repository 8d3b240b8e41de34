#include "Korvel/DES.h"
