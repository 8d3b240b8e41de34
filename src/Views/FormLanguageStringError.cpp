#include "Views/FormLanguageStringError.h"
