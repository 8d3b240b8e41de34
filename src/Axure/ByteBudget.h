#pragma once
// Memory shared by the files of a walk that are fetched ahead, compressed and
// waiting for the archive writer, counted in bytes. A file that is not the
// oldest one still waiting for the walk waits until its bytes fit under the
// limit; the oldest one never waits, since everything after it waits for it.
// So the bytes held stay under the limit plus what that one file needs.

#include <QtGlobal>
#include <condition_variable>
#include <memory>
#include <mutex>

class TByteBudget {
public:
    explicit TByteBudget(qint64 ALimit) : FLimit(ALimit) {}
    TByteBudget(const TByteBudget&) = delete;
    TByteBudget& operator=(const TByteBudget&) = delete;

    // Takes ABytes for the file numbered ASequence (in the walk's order);
    // waits while they do not fit and that file is not the oldest. False when
    // the budget was closed meanwhile (nothing is taken then).
    bool Take(qint64 ABytes, quint64 ASequence) {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [&] { return FClosed || ASequence <= FOldest || FUsed + ABytes <= FLimit; });
        if (FClosed)
            return false;
        FUsed += ABytes;
        FPeak = qMax(FPeak, FUsed);
        return true;
    }
    void Give(qint64 ABytes) {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FUsed -= ABytes;
        }
        FChanged.notify_all();
    }
    // The walk has taken every file before ASequence.
    void SetOldest(quint64 ASequence) {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FOldest = ASequence;
        }
        FChanged.notify_all();
    }
    // Wakes and refuses every waiting and later Take: the walk is ending.
    void Close() {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FClosed = true;
        }
        FChanged.notify_all();
    }

    qint64 Used() const {
        const std::lock_guard<std::mutex> lock(FLock);
        return FUsed;
    }
    // The most bytes held at once.
    qint64 Peak() const {
        const std::lock_guard<std::mutex> lock(FLock);
        return FPeak;
    }

private:
    const qint64 FLimit;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    qint64 FUsed = 0;
    qint64 FPeak = 0;
    quint64 FOldest = 0;
    bool FClosed = false;
};

// Bytes held of a budget, given back when the charge goes; shared by the
// copies of the data it pays for, so the last copy gives them back (data
// may wait in the archive writer after the walk that fetched it ended).
class TBudgetCharge {
public:
    TBudgetCharge(std::shared_ptr<TByteBudget> ABudget, qint64 ABytes) : FBudget(std::move(ABudget)), FBytes(ABytes) {}
    ~TBudgetCharge() { FBudget->Give(FBytes); }
    TBudgetCharge(const TBudgetCharge&) = delete;
    TBudgetCharge& operator=(const TBudgetCharge&) = delete;

    qint64 Bytes() const { return FBytes; }
    // Takes ABytes more for the file numbered ASequence (see TByteBudget::Take).
    bool TakeMore(qint64 ABytes, quint64 ASequence) {
        if (!FBudget->Take(ABytes, ASequence))
            return false;
        FBytes += ABytes;
        return true;
    }
    // Gives part of the bytes back early (data that shrank).
    void GiveBack(qint64 ABytes) {
        ABytes = qMin(ABytes, FBytes);
        FBytes -= ABytes;
        FBudget->Give(ABytes);
    }

private:
    std::shared_ptr<TByteBudget> FBudget;
    qint64 FBytes;
};
