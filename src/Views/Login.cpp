#include "Views/Login.h"
