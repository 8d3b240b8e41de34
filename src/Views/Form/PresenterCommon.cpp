/*
 * Steps shared by several views: an update check that always answers through one callback, and a
 * team load followed by a project load under the busy indicator.
 */
#include "Views/Form/PresenterCommon.h"

#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Views/Form/ViewManager.h"

void TCommonPresenter::CheckPluginUpdate(std::function<void(TPluginUpdateType, const QString&)> callback) {
    // A failure reaches the same callback as utError with its message.
    PagoraModel().CheckPluginUpldate([callback](TPluginUpdateType type, const QString& text) { callback(type, text); },
                                     [callback](const QString& message) { callback(utError, message); });
}

namespace {

// Any load failure ends the indicator and then shows the message in the error overlay.
void ShowLoadError(const QString& message) {
    ViewManager().HideIndicator();
    ViewManager().ShowError(message);
}

} // namespace

void TCommonPresenter::LoadTeamProject(std::function<void()> callback) {
    ViewManager().ShowIndicator();
    PagoraModel().LoadTeams(
        [callback](const QList<TTeam>& teams) {
            // Without a team there is nothing to upload into; say so instead
            // of leaving the indicator up.
            if (teams.isEmpty()) {
                ShowLoadError(LumiMessage(msgNoTeam));
                return;
            }
            // Projects are loaded for the model's CurrentTeam as it stands after the team load.
            PagoraModel().LoadProjects(
                PagoraModel().CurrentTeam.ID,
                [callback](const TProjectList&) {
                    // The indicator ends before the caller goes on.
                    ViewManager().HideIndicator();
                    callback();
                },
                ShowLoadError);
        },
        ShowLoadError);
}
