// The thread hsim calls the applet on, while a run contains one: every entry
// of the platform the applet can call (the objects' tables, the utility
// table, the GL and EGL wire) asks Check() first. A call from any other
// thread, one the applet started itself or the thread of a forked child, is
// refused there, before it reaches hsim's objects, none of which are made
// for a second thread. Two loads, one of them the thread's own flag: all a
// frame's calls pay.
#pragma once

namespace hsim {

class AppletThread {
public:
    // What a refused call does instead; `what` names the entry
    // ("SetTimer", "glClear"). It may let the call go on (return).
    using Refuse = void (*)(const char* what);

    // This thread is the applet's until Clear(); `refuse` takes the calls
    // of every other.
    static void Set(Refuse refuse) {
        allowed_ = true;
        appletAllowed_ = &allowed_;
        refuse_ = refuse;
        set_ = true;
    }
    // On the applet thread, as the run's containment goes.
    static void Clear() {
        set_ = false;
        if (appletAllowed_) *appletAllowed_ = false;
        appletAllowed_ = nullptr;
    }
    // Every thread's calls go to `refuse` from now, the applet thread's
    // too: in a forked child, where no thread is the one hsim runs the
    // applet on, and once the run is to end, which the applet thread's
    // next entry then does.
    // Any thread may call this; the flag it clears is the applet thread's.
    static void RefuseEvery() {
        if (bool* allowed = appletAllowed_) *allowed = false;
        allowed_ = false;
    }

    // Whether a run is on and this thread's calls are refused.
    static bool Foreign() { return set_ && !allowed_; }
    static void Check(const char* what) {
        if (Foreign()) [[unlikely]]
            refuse_(what);
    }

private:
    static constinit inline thread_local bool allowed_ = false;
    static inline bool* appletAllowed_ = nullptr;
    static inline Refuse refuse_ = nullptr;
    static inline bool set_ = false;
};

}  // namespace hsim
