#include "Language/LanguageErrorView.h"
