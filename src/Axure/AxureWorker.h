#pragma once
// Background work on the running preview: the listener that watches whether
// the preview is still served.

#include <QObject>
#include <QString>
#include <functional>

class QTimer;

using TOnAxurePreviewState = std::function<void(bool AIsPreview)>;

// Polls one address of the preview server on a thread of its own and reports
// after every probe whether it answered. Between probes a timer of the UI
// thread waits; each probe re-arms it when it ends, so the next probe follows
// one interval after the previous one ended. UI thread only.
class TAxurePreviewListener : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultInterval = 3000; // ms

    explicit TAxurePreviewListener(QObject* AOwner);
    // Must have been stopped.
    ~TAxurePreviewListener() override;

    // Probes URL at once and keeps polling. Raises "UnKnown Error." once stopped.
    void Start();
    // Final: no probe starts afterwards and no timer is armed again.
    void Stop();
    // Arms or disarms the timer; a probe that runs meanwhile re-arms it when it ends.
    void SetEnable(bool AValue);
    bool Enable() const { return FEnable; }

    const QString& URL() const { return FURL; }
    void SetURL(const QString& AValue) { FURL = AValue; }
    const TOnAxurePreviewState& OnAxurePreviewState() const { return FOnAxurePreviewState; }
    void SetOnAxurePreviewState(TOnAxurePreviewState AValue) { FOnAxurePreviewState = std::move(AValue); }
    bool IsPreviewState() const { return FIsPreviewState; }
    bool IsRunning() const { return FIsRunning; }

    // The wait between probes (tests only; DefaultInterval otherwise).
    void SetInterval(int AMilliseconds);

private:
    void OnTimer();
    void OnThreadWorker();
    void DispatchPreviewState(bool AState);
    void ArmTimer();

    QString FURL;
    QTimer* FTimer;
    bool FIsQuit = false;
    TOnAxurePreviewState FOnAxurePreviewState;
    bool FIsPreviewState = false;
    bool FEnable = false;
    bool FIsRunning = false;
};
