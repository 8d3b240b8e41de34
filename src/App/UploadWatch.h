#pragma once
// --watch: the prototype is fingerprinted every few seconds, as the upload
// fingerprints it, on a thread of its own; when the fingerprint differs from
// the one last uploaded, the command uploads again. A preview or folder that
// stops answering is reported once and waited for.

#include <QObject>
#include <QString>
#include <functional>

class TUploadOutput;

class TUploadWatch : public QObject {
public:
    using TWaitingText = std::function<QString(const QString& AError)>;

    // ARootAddress: where the preview or the served folder answers;
    // AWaitingText says that it stopped answering. The output must outlive
    // the watch.
    TUploadWatch(QString ARootAddress, TWaitingText AWaitingText, int AIntervalMs, TUploadOutput& AOutput,
                 QObject* AOwner);

    // Called on the UI thread when the prototype changed.
    void SetOnChanged(std::function<void()> AValue) { FOnChanged = std::move(AValue); }
    // Called after each check has been answered (tests only).
    void SetOnCheck(std::function<void()> AValue) { FOnCheck = std::move(AValue); }

    void CheckNow();
    void CheckLater();
    // The upload that the last change started went through: its fingerprint
    // is the one to compare with from now on.
    void Uploaded() { FUploadedHash = FUploadingHash; }
    // No check after this; an answer under way is ignored.
    void Stop();

private:
    void OnClientHash(const QString& AHash, const QString& AError);

    const QString FRootAddress;
    const TWaitingText FWaitingText;
    const int FIntervalMs;
    TUploadOutput& FOutput;
    std::function<void()> FOnChanged;
    std::function<void()> FOnCheck;
    QString FUploadedHash;  // of the last upload that went through
    QString FUploadingHash; // of the upload under way
    bool FWaiting = false;  // the preview was missing at the last check
    bool FStopped = false;
    int FCheck = 0; // counts the checks, so that a late answer is ignored
};
