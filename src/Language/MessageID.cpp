#include "Language/MessageID.h"
