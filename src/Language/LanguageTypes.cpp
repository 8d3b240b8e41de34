#include "Language/LanguageTypes.h"
