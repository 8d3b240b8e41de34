#include "Axure/AxureWorker.h"

#include "Axure/PreviewManager.h"
#include "Korvel/Error.h"
#include "Korvel/Logger.h"
#include "Korvel/Threads.h"

#include <QPointer>
#include <QTimer>

TAxurePreviewListener::TAxurePreviewListener(QObject* AOwner) : QObject(AOwner), FTimer(new QTimer(this)) {
    FTimer->setInterval(DefaultInterval);
    connect(FTimer, &QTimer::timeout, this, &TAxurePreviewListener::OnTimer);
}

TAxurePreviewListener::~TAxurePreviewListener() {
    // A programming error, but not one to end the program for in a destructor:
    // it is logged, and the listener stops so that no probe reports later.
    try {
        Korvel::CheckPrecondition(FIsQuit, "the preview listener is stopped before it is destroyed");
    } catch (const Korvel::EAssertionFailed& e) {
        Korvel::TLogger::GetInstance()->Error(e.Message());
    }
    Stop();
}

void TAxurePreviewListener::Start() {
    if (FIsQuit)
        Korvel::RaiseUnknownError();
    OnThreadWorker();
    FIsRunning = true;
}

void TAxurePreviewListener::Stop() {
    FTimer->stop();
    FIsQuit = true;
}

void TAxurePreviewListener::SetEnable(bool AValue) {
    FEnable = AValue;
    if (AValue)
        ArmTimer();
    else
        FTimer->stop();
}

void TAxurePreviewListener::SetInterval(int AMilliseconds) {
    FTimer->setInterval(AMilliseconds);
}

void TAxurePreviewListener::ArmTimer() {
    // A stopped listener stays quiet, whoever enables it afterwards.
    if (!FIsQuit && !FTimer->isActive())
        FTimer->start();
}

void TAxurePreviewListener::OnTimer() {
    FTimer->stop();
    OnThreadWorker();
}

// The probe reads its own copy of the address and reaches the listener only
// on the UI thread, through a pointer that turns null when it is destroyed.
void TAxurePreviewListener::OnThreadWorker() {
    Korvel::RunOnNewThread([url = FURL, self = QPointer<TAxurePreviewListener>(this)] {
        bool state = false;
        try {
            FetchURL(url, nullptr);
            state = true;
        } catch (...) { // any failure means that no preview answers
        }
        Korvel::RunOnUIThreadAndWait([state, &self] {
            if (self)
                self->DispatchPreviewState(state);
        });
    });
}

void TAxurePreviewListener::DispatchPreviewState(bool AState) {
    FIsPreviewState = AState;
    QPointer<TAxurePreviewListener> self(this);
    if (const TOnAxurePreviewState onState = FOnAxurePreviewState)
        onState(AState);
    // Re-armed whatever Enable holds: polling pauses only while no probe runs.
    if (self)
        ArmTimer();
}
