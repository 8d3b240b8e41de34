#include "Language/LanguageManager.h"
