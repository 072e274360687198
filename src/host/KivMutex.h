// A mutex and its scope guard. Recursive mode lets the owning thread lock again.
#pragma once

#include <mutex>

namespace Kiv {

class Mutex {
public:
    enum Mode_t { Recursive };
    explicit Mutex(Mode_t = Recursive) {}
    Mutex(Mutex const&) = delete;
    Mutex& operator=(Mutex const&) = delete;

    void lock() { mutex.lock(); }
    // True when the mutex was free or already held by this thread; never waits.
    bool tryLock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

// Holds the mutex for its scope and releases it on every way out.
class AutoMutex {
public:
    explicit AutoMutex(Mutex& mutex) : mutex(mutex) { mutex.lock(); }
    ~AutoMutex() { mutex.unlock(); }
    AutoMutex(AutoMutex const&) = delete;
    AutoMutex& operator=(AutoMutex const&) = delete;

private:
    Mutex& mutex;
};

} // namespace Kiv
