#include "Views/Main.h"
