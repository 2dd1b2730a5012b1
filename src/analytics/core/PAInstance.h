// Which instance of a Pulse service T::shared() hands out. A PulseContext installs its
// own instances for as long as it lives; without one, each service keeps one for the
// process (made on first use and kept to the end, since threads of the process may
// still reach it while the process exits).
#pragma once

#include <atomic>

template <class T>
class PAInstance {
  public:
    // The installed instance, else the process's own, made by makeProcessInstance on first
    // use (T's shared() passes a function that may reach T's private constructor).
    static T& get(T* (*makeProcessInstance)()) {
        if (T* t = installed()) return *t;
        static T* const processInstance = makeProcessInstance();
        return *processInstance;
    }
    static T* installed() { return slot().load(std::memory_order_acquire); }
    // Installs the instance (nullptr: the process's own again); returns the one before.
    static T* install(T* instance) { return slot().exchange(instance, std::memory_order_acq_rel); }

  private:
    static std::atomic<T*>& slot() {
        static std::atomic<T*> current{nullptr};
        return current;
    }
};
