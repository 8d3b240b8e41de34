#pragma once
// Work that several views share and that keeps no state of its own.

#include "Model/PagoraTypes.h"

#include <QString>
#include <functional>

class TCommonPresenter {
public:
    // Asks the service whether a newer version exists. Always answers through
    // the callback: the update type and the service's text (the installer's
    // address when there is one), or utError and the failure message.
    static void CheckPluginUpdate(std::function<void(TPluginUpdateType, const QString&)> callback);

    // Loads the user's teams, then the current team's projects, under the busy
    // indicator; calls back once both are loaded. A failure, or an account
    // without any team, ends the indicator and shows the error overlay.
    static void LoadTeamProject(std::function<void()> callback);
};
