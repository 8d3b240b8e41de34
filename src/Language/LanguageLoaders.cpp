#include "Language/LanguageLoaders.h"
