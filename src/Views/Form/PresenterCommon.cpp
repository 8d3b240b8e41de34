#include "Views/Form/PresenterCommon.h"
