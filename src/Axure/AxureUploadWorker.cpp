/*
 * Runs one prototype upload in two halves. A shared TRun carries the ids, the resolver and the
 * event handlers to a new thread, which fingerprints the preview, asks the service for a verdict
 * and builds a full or partial archive, reaching the worker only through OnUI on the UI thread.
 * The worker then marks the upload sent, uploads the archive, polls the processing task on each
 * timer tick and commits the cache when the task finishes. Destroying the worker sets Cancelled,
 * so the thread half throws TWorkerCancelled at its next check and late service answers find a
 * null QPointer.
 */
#include "Axure/AxureWorker.h"

#include "Axure/Axure.h"
#include "Axure/AxureCache.h"
#include "Axure/Fingerprint.h"
#include "Korvel/Error.h"
#include "Korvel/JsonUtils.h"
#include "Korvel/Logger.h"
#include "Korvel/Threads.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <optional>

namespace {

// Thrown on the worker's thread to leave the work of a destroyed worker.
struct TWorkerCancelled {};

// The pipeline's thread part uses the process-wide cache: a run waits until
// the run of a destroyed worker has given up.
std::mutex PipelineLock;

// Korvel exceptions carry their own message; any other exception falls back to what(), read as
// UTF-8.
QString MessageOf(const std::exception& AError) {
    if (const auto* own = dynamic_cast<const Korvel::Exception*>(&AError))
        return own->Message();
    return QString::fromUtf8(AError.what());
}

} // namespace

// Held by shared_ptr by both the worker and the thread's lambda, so it outlives a destroyed worker
// until the thread finishes.
struct TAxureWorker::TRun {
    // Set by the destructor on the UI thread and read on the worker's thread, hence atomic.
    std::atomic<bool> Cancelled{false};
    QPointer<TAxureWorker> Worker; // read on the UI thread only
    TAxureResolver Axure;
    QString ProjectID, PrototypeID;
    // The fingerprint from ComputeClientHash; it is sent with the upload and cleared after a
    // commit.
    QString CurrentPageClientHash;

    // The events, copied before they run: a handler may destroy the worker.
    std::function<void()> OnStart;
    TWorkerProgressEvent OnProgress;
    TWorkerEndEvent OnEnd;
    TWorkerEvent OnError;
    std::function<void(const QString&)> OnBaseHash;
    std::function<void(const QString&, bool)> OnTaskKey;

    // Program shutdown counts as cancellation too, so a run stops at its next checkpoint even
    // while its worker lives.
    void ThrowIfCancelled() const {
        if (Cancelled || Korvel::TThreadRegistry::Default().IsShuttingDown())
            throw TWorkerCancelled();
    }

    // Runs proc on the UI thread while the worker lives; false otherwise.
    bool OnUI(const std::function<void(TAxureWorker&)>& proc) {
        // Captured by reference, which relies on RunOnUIThreadAndWait returning only after the
        // lambda has run.
        bool ran = false;
        Korvel::RunOnUIThreadAndWait([&] {
            // Checked on the UI thread, where the worker is destroyed, so proc never receives a
            // dangling worker.
            if (Cancelled || !Worker)
                return;
            ran = true;
            proc(*Worker);
        });
        return ran;
    }

    void Progress(const QString& AStage, int APercent, const QString& AMessage) {
        // Each progress report from the fingerprint or archive builders is a checkpoint that can
        // abort the run.
        ThrowIfCancelled();
        OnUI([&](TAxureWorker&) {
            if (auto handler = OnProgress)
                handler(AStage, APercent, AMessage);
        });
    }
    void End(const QString& AKey) {
        OnUI([&](TAxureWorker&) {
            if (auto handler = OnEnd)
                handler(AKey);
        });
    }
    // Every failure reaches the user as a text, also one the service left empty.
    void Error(const QString& AMessage) {
        const QString text = AMessage.isEmpty() ? LumiMessage(msgUploadFailed) : AMessage;
        OnUI([&](TAxureWorker&) {
            if (auto handler = OnError)
                handler(text);
        });
    }

    void RunWorker();
    void DoAxureCheck();
    void ArchiveStep(TCheckPageHashType AVerdict);
};

// ---------------------------------------------------------------- the worker's thread

void TAxureWorker::TRun::RunWorker() {
    // Held for the whole run, so a new run waits here while a cancelled run still uses the shared
    // cache and its TempProject.
    std::lock_guard<std::mutex> pipeline(PipelineLock);
    try {
        ThrowIfCancelled();
        OnUI([&](TAxureWorker&) {
            if (auto handler = OnStart)
                handler();
        });
        Progress(QStringLiteral("stage_checking"), 0, QString());
        DoAxureCheck();
    } catch (const TWorkerCancelled&) {
        // The worker is gone or the program ends: nobody waits for a report.
    }
}

void TAxureWorker::TRun::DoAxureCheck() {
    CurrentPageClientHash.clear();
    TAxureCacheManager& cache = AxureCacheManager();
    // The shared TempProject starts empty with this prototype's id before it is handed to
    // ComputeClientHash.
    cache.TempProject().Clear();
    cache.TempProject().SetProjectID(PrototypeID);
    cache.RemoveLeftovers(PrototypeID);

    QString baseHash;
    // The model is touched only on the UI thread: a recorded base hash overwrites the prototype's,
    // and the result is copied out for the check.
    OnUI([&](TAxureWorker&) {
        TPagoraPrototype& prototype = PagoraModel().CurrentPrototype();
        if (const TAxurePrototype* known = cache.GetPrototypeByID(PrototypeID))
            prototype.BaseHash = known->BaseHash();
        baseHash = prototype.BaseHash;
    });

    // A cancelled run throws TWorkerCancelled out of ComputeClientHash; it is not a
    // std::exception, so it escapes the catch below.
    const TAxureProgress progress = [this](const QString& s, int p, const QString& m) { Progress(s, p, m); };
    try {
        CurrentPageClientHash = ComputeClientHash(Axure.RootAddress(), cache.TempProject(), progress);
    } catch (const std::exception& e) {
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("DoAxureThreadWorker ") + MessageOf(e));
        return Error(MessageOf(e));
    }
    ThrowIfCancelled();

    // The results are read right after the call, so this relies on CheckPageHash calling back
    // before it returns; verdict stays empty when the failure callback ran.
    std::optional<TCheckPageHashType> verdict;
    QString failure;
    PagoraModel().CheckPageHash(
        ProjectID, PrototypeID, baseHash, CurrentPageClientHash, [&](TCheckPageHashType t) { verdict = t; },
        [&](const QString& message) { failure = message; });
    ThrowIfCancelled();
    if (!verdict)
        return Error(failure);
    // chtNone ends the run with key_none_update without building an archive.
    if (*verdict == chtNone)
        return End(QStringLiteral("key_none_update"));
    ArchiveStep(*verdict);
}

void TAxureWorker::TRun::ArchiveStep(TCheckPageHashType AVerdict) {
    TAxureCacheManager& cache = AxureCacheManager();
    const TAxureProgress progress = [this](const QString& s, int p, const QString& m) { Progress(s, p, m); };
    // The builders call this on the worker's thread; it hops to the UI thread before reaching
    // OnBaseHash.
    const TBaseHashEvent baseHashEvent = [this](const QString& hash) {
        OnUI([&](TAxureWorker&) {
            if (auto handler = OnBaseHash)
                handler(hash);
        });
    };
    try {
        Progress(QStringLiteral("stage_resource"), 0, QString());
        TArchiveResult archive;
        // Only chtFull forces a full archive; any other verdict tries a patch, and
        // BuildPatchArchive reports through Partial whether it had to fall back to a full one.
        if (AVerdict == chtFull)
            archive = {cache.BuildFullArchive(Axure, progress, baseHashEvent), false, QString()};
        else
            archive = cache.BuildPatchArchive(Axure, progress, baseHashEvent);
        ThrowIfCancelled();
        // The upload starts on the UI thread; OnUI skips it when the worker is already gone.
        OnUI([&](TAxureWorker& worker) { worker.DoUploadZip(archive); });
    } catch (const TWorkerCancelled&) {
        // Cancellation is rethrown so RunWorker ends silently instead of reporting it as an error.
        throw;
    } catch (const std::exception& e) {
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("DoAxureThreadWorker ") + MessageOf(e));
        Error(MessageOf(e));
    }
}

// ---------------------------------------------------------------- the UI thread

TAxureWorker::TAxureWorker(QObject* AOwner)
    : QObject(AOwner), FRun(std::make_shared<TRun>()), FPollingTimer(new QTimer(this)) {
    // The QPointer turns null when the worker is destroyed, which is how OnUI detects it.
    FRun->Worker = this;
    // The timer is a child of the worker, so it is deleted with it.
    FPollingTimer->setInterval(1000);
    connect(FPollingTimer, &QTimer::timeout, this, &TAxureWorker::DoPollingTimer);
}

TAxureWorker::~TAxureWorker() {
    // The run may outlive the worker; this flag stops its thread at the next check and makes OnUI
    // skip any later call.
    FRun->Cancelled = true;
    FPollingTimer->stop();
}

void TAxureWorker::SetOnStartEvent(std::function<void()> AValue) {
    FRun->OnStart = std::move(AValue);
}
void TAxureWorker::SetOnProgressEvent(TWorkerProgressEvent AValue) {
    FRun->OnProgress = std::move(AValue);
}
void TAxureWorker::SetOnEndEvent(TWorkerEndEvent AValue) {
    FRun->OnEnd = std::move(AValue);
}
void TAxureWorker::SetOnErrorEvent(TWorkerEvent AValue) {
    FRun->OnError = std::move(AValue);
}
void TAxureWorker::SetOnBaseHashEvent(std::function<void(const QString&)> AValue) {
    FRun->OnBaseHash = std::move(AValue);
}
void TAxureWorker::SetOnTaskKeyEvent(std::function<void(const QString&, bool)> AValue) {
    FRun->OnTaskKey = std::move(AValue);
}
void TAxureWorker::SetPollingInterval(int AMs) {
    FPollingTimer->setInterval(AMs);
}

void TAxureWorker::StartWorker(const QString& ARootAddress) {
    FRun->Axure.SetRootAddress(ARootAddress);
    // The ids are read once on the UI thread before the thread starts, and the run keeps using
    // these copies.
    FRun->ProjectID = PagoraModel().CurrentProject().ID;
    FRun->PrototypeID = PagoraModel().CurrentPrototype().ID;
    std::shared_ptr<TRun> run = FRun;
    // The thread holds its own shared_ptr to the run; when no thread can start, the error is
    // reported at once.
    if (!Korvel::RunOnNewThread([run] { run->RunWorker(); }))
        run->Error(LumiMessage(msgUploadFailed)); // the program is ending
}

void TAxureWorker::DoUploadZip(const TArchiveResult& AArchive) {
    // The worker may be destroyed before any callback of the upload arrives, so each callback
    // checks self first.
    const QPointer<TAxureWorker> self(this);
    const bool partial = AArchive.Partial;
    try {
        // A failure to write the mark aborts before anything is sent.
        AxureCacheManager().MarkUploadSent(FRun->PrototypeID);
    } catch (const std::exception& e) {
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("MarkUploadSent ") + MessageOf(e));
        return ReportError(MessageOf(e));
    }
    PagoraModel().UploadZip(
        FRun->ProjectID, FRun->PrototypeID, PagoraModel().CurrentPrototype().BaseHash, FRun->CurrentPageClientHash,
        AArchive.Path, AArchive.RemovedPages, partial,
        [self](int percent) {
            if (self)
                if (auto handler = self->FRun->OnProgress)
                    handler(QStringLiteral("stage_upload"), percent, QString());
        },
        [self, partial](const QString& body) {
            if (!self)
                return;
            // Parsed with exceptions off: text that is not JSON gives a value that fails is_object
            // below.
            const Korvel::TJson answer = Korvel::TJson::parse(body.toStdString(), nullptr, false);
            const QString failure = Korvel::JsonString(answer, "message");
            // Success needs code 0 and an object payload; e.g.
            // {"code":0,"payload":{"taskKey":"k"}} starts polling k, while
            // {"code":3,"message":"m"} reports m.
            if (!answer.is_object() || Korvel::JsonInt64(answer, "code") != 0)
                return self->ReportError(failure);
            const auto payload = answer.find("payload");
            if (payload == answer.end() || !payload->is_object())
                return self->ReportError(failure);
            self->StartPolling(Korvel::JsonString(*payload, "taskKey"), partial);
        },
        [self] {
            if (self)
                self->ReportError(LumiMessage(msgUploadFailed));
        });
}

void TAxureWorker::StartPolling(const QString& ATaskKey, bool APartial) {
    const QPointer<TAxureWorker> self(this);
    if (auto handler = FRun->OnTaskKey)
        handler(ATaskKey, APartial);
    // The OnTaskKey handler may destroy the worker, so self is checked before the timer is
    // touched.
    if (self && !FPollingTimer->isActive())
        FPollingTimer->start();
}

// The owner may destroy the worker in its end or error handler: the run that
// reports is held here, and nothing of the worker is touched afterwards.
void TAxureWorker::ReportError(const QString& AMessage) {
    const std::shared_ptr<TRun> run = FRun;
    run->Error(AMessage);
}

void TAxureWorker::ReportEnd(const QString& AKey) {
    const std::shared_ptr<TRun> run = FRun;
    run->End(AKey);
}

void TAxureWorker::StopPolling() {
    FPollingTimer->stop();
    // Resetting the tag restarts the polling progress count, and bumping the round makes every
    // answer of an earlier poll fail answered().
    FPollingTag = 0;
    ++FPollingRound;
    FPollAnswerAwaited = false; // a late answer of this round is ignored
}

bool TAxureWorker::IsPolling() const {
    return FPollingTimer->isActive();
}

void TAxureWorker::DoPollingTimer() {
    // Without a task key there is nothing to poll, so the upload is reported failed.
    const QString taskKey = PagoraModel().CurrentPrototype().TaskKey;
    if (taskKey.isEmpty()) {
        StopPolling(); // first: the error handler may destroy the worker
        return ReportError(LumiMessage(msgUploadFailed));
    }
    // Only one poll is in flight: a tick that comes before the previous answer is skipped.
    if (FPollAnswerAwaited)
        return;
    FPollAnswerAwaited = true;
    const QPointer<TAxureWorker> self(this);
    const unsigned round = FPollingRound;
    // Marks the poll answered; true when its round still polls.
    const auto answered = [self, round] {
        if (self && self->FPollingRound == round)
            self->FPollAnswerAwaited = false;
        // Example: StopPolling between request and answer moves FPollingRound from 3 to 4, so
        // answered() returns false and the answer is dropped; the awaited flag is left alone,
        // since StopPolling already cleared it.
        return self && self->FPollingRound == round && self->IsPolling();
    };
    PagoraModel().CheckUploadZipTask(
        FRun->ProjectID, taskKey,
        [self, answered](TCheckUploadZipTaskType state) {
            if (!answered())
                return;
            // Any other state counts as still processing and reports stage_polling with the tag 0,
            // 1, 2 ... in place of a percentage.
            if (state == uztFinished)
                return self->FinishUpload();
            const int tag = self->FPollingTag++;
            if (auto handler = self->FRun->OnProgress)
                handler(QStringLiteral("stage_polling"), tag, QString());
        },
        [self, answered](const QString& message) {
            if (!answered())
                return;
            // Polling stops before the report, as the error handler may destroy the worker.
            self->StopPolling();
            self->ReportError(message);
        });
}

void TAxureWorker::FinishUpload() {
    // Stopped first, so answers of polls still in flight are ignored and cannot finish the upload
    // twice.
    StopPolling();
    const TPagoraPrototype& prototype = PagoraModel().CurrentPrototype();
    try {
        // IsPartialUpdate and BaseHash are read from the model now, when the task has finished.
        AxureCacheManager().CommitUpload(prototype.IsPartialUpdate, FRun->PrototypeID, prototype.BaseHash);
    } catch (const std::exception& e) {
        // The service holds the upload, but the cache does not know it: the
        // next upload is a full one. Say so rather than report success.
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("CommitUpload ") + MessageOf(e));
        return ReportError(MessageOf(e));
    }
    // The fingerprint is cleared once the cache holds the upload.
    FRun->CurrentPageClientHash.clear();
    ReportEnd(QStringLiteral("key_upload_success"));
}
