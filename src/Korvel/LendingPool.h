#pragma once
// Objects that cost more to make than to use (compressors, HTTP handles with
// their open connections), lent out for one use and taken back, so that the
// threads of a crawl share a few of them. Not thread_local: a thread_local
// with a destructor crashes at thread exit in mingw-w64's runtime.

#include <mutex>
#include <vector>

namespace Korvel {

template <typename T, T* (*Make)(), void (*Free)(T*)>
class TLendingPool {
public:
    TLendingPool() = default;
    TLendingPool(const TLendingPool&) = delete;
    TLendingPool& operator=(const TLendingPool&) = delete;
    ~TLendingPool() {
        for (T* item : FIdle)
            Free(item);
    }

    // An idle object, or a new one (null when it cannot be made).
    T* Take() {
        {
            const std::lock_guard lock(FLock);
            if (!FIdle.empty()) {
                T* item = FIdle.back();
                FIdle.pop_back();
                return item;
            }
        }
        return Make();
    }
    // Frees the idle objects (those lent out come back as usual).
    void FreeIdle() {
        std::vector<T*> idle;
        {
            const std::lock_guard lock(FLock);
            idle.swap(FIdle);
        }
        for (T* item : idle)
            Free(item);
    }
    void Give(T* item) {
        if (!item)
            return;
        const std::lock_guard lock(FLock);
        FIdle.push_back(item);
    }

    // One object for the lifetime of the lease.
    class TLease {
    public:
        explicit TLease(TLendingPool& pool) : FPool(pool), FItem(pool.Take()) {}
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        ~TLease() { FPool.Give(FItem); }
        T* Get() const { return FItem; }

    private:
        TLendingPool& FPool;
        T* FItem;
    };

private:
    std::mutex FLock;
    std::vector<T*> FIdle;
};

} // namespace Korvel
