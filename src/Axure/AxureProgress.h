#pragma once

#include <QString>
#include <functional>

// Progress of one stage of an upload: the stage name ("stage_checking",
// "stage_resource", ...), a percentage and a message for the user. Called on
// the thread that does the work; an empty function is allowed.
using TAxureProgress = std::function<void(const QString& AStage, int APercent, const QString& AMessage)>;
