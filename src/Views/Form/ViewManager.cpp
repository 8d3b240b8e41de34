#include "Views/Form/ViewManager.h"

#include "Views/Error.h"
#include "Views/Indicator.h"
#include "Views/Overlay.h"

#include <QWidget>

TFrame_Indicator* TViewManager::Indicator() const {
    return FIndicator;
}

TFrame_Error* TViewManager::ErrorView() const {
    return FErrorView;
}

void TViewManager::ShowIndicator() {
    if (!FAlertParent)
        return;
    if (!FIndicator) {
        FIndicator = new TFrame_Indicator;
        AttachOverlay(FIndicator, FAlertParent);
    }
    FIndicator->raise();
}

void TViewManager::HideIndicator() {
    delete FIndicator.data();
    FIndicator = nullptr;
}

void TViewManager::ShowError(const QString& message) {
    delete FErrorView.data();
    FErrorView = nullptr;
    if (!FAlertParent)
        return;
    auto* errorView = new TFrame_Error;
    AttachOverlay(errorView, FAlertParent);
    errorView->SetErrorMessage(message);
    // The overlay closes itself through a deferred call, outside its own click handling.
    errorView->SetOnCloseProc([this, view = QPointer<TFrame_Error>(errorView)] {
        if (FErrorView == view)
            FErrorView = nullptr;
        // Called from a timer of the overlay's own: it goes once that is done.
        if (view) {
            view->hide();
            view->deleteLater();
        }
    });
    FErrorView = errorView;
}

TViewManager& ViewManager() {
    static TViewManager manager;
    return manager;
}
