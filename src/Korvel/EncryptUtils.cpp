#include "Korvel/EncryptUtils.h"
