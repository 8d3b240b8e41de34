#include "Model/AppOptions.h"
