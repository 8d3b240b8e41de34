#include "App/UploadWatch.h"

#include "App/UploadOutput.h"
#include "Axure/AxureHelper.h"
#include "Axure/Fingerprint.h"
#include "Korvel/Threads.h"

#include <QPointer>
#include <QTimer>

TUploadWatch::TUploadWatch(QString ARootAddress, TWaitingText AWaitingText, int AIntervalMs, TUploadOutput& AOutput,
                           QObject* AOwner)
    : QObject(AOwner), FRootAddress(std::move(ARootAddress)), FWaitingText(std::move(AWaitingText)),
      FIntervalMs(AIntervalMs), FOutput(AOutput) {}

void TUploadWatch::CheckLater() {
    QTimer::singleShot(FIntervalMs, this, [this] {
        if (!FStopped)
            CheckNow();
    });
}

// The client hash is computed on a thread of its own, as the upload computes
// it; its answer comes back on the UI thread, and only while the watch lives.
void TUploadWatch::CheckNow() {
    const int check = ++FCheck;
    const QString root = FRootAddress;
    const QPointer<TUploadWatch> self(this);
    Korvel::RunOnNewThread([root, self, check] {
        QString hash, error;
        try {
            TAxureProject project;
            hash = ComputeClientHash(root, project, nullptr);
        } catch (...) {
            error = Korvel::ExceptionMessage(std::current_exception());
        }
        // Through the registry's hand-over, which is dropped at shutdown and
        // publishes the answer under its own lock.
        Korvel::RunOnUIThreadAndWait([self, check, hash, error] {
            if (self && self->FCheck == check)
                self->OnClientHash(hash, error);
        });
    });
}

void TUploadWatch::Stop() {
    FStopped = true;
    ++FCheck;
}

void TUploadWatch::OnClientHash(const QString& AHash, const QString& AError) {
    if (FStopped)
        return;
    if (FOnCheck)
        FOnCheck();
    if (!AError.isEmpty()) {
        if (!FWaiting)
            FOutput.Waiting(FWaitingText(OneLine(AError)));
        FWaiting = true;
        return CheckLater();
    }
    FWaiting = false;
    if (AHash == FUploadedHash)
        return CheckLater();
    FUploadingHash = AHash;
    if (FOnChanged)
        FOnChanged();
}
