#pragma once
// The one busy indicator and the one error overlay of the window. Both lie
// in the alert parent (the window's visible surface), above every view.
// UI thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QWidget;
class TFrame_Error;
class TFrame_Indicator;

class TViewManager : public QObject {
    Q_OBJECT
public:
    // Shows the busy indicator (creating it if absent) and raises it.
    void ShowIndicator();
    // Removes the indicator, whatever the number of earlier ShowIndicator calls.
    void HideIndicator();
    // Replaces any error overlay by a new one with this message.
    void ShowError(const QString& message);

    QWidget* AlertParent() const { return FAlertParent; }
    void SetAlertParent(QWidget* parent) { FAlertParent = parent; }
    TFrame_Indicator* Indicator() const;
    TFrame_Error* ErrorView() const;

private:
    QPointer<QWidget> FAlertParent;
    // The overlays are children of the alert parent and go with it.
    QPointer<TFrame_Indicator> FIndicator;
    QPointer<TFrame_Error> FErrorView;
};

// The process-wide view manager, created on first use.
TViewManager& ViewManager();
