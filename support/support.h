// Start of the support library: run once, first thing in the process.
#pragma once

#include <functional>

// Takes the user's locale, remembers the command line, starts the random
// generator from the clock and fixes the program folder (AppDir).
void InitSupport(int argc, char** argv);

// Sets a flag for as long as it lives and clears it when it goes, however the
// scope is left: "this handler is running", seen by the handlers nested in it.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// A flag that tells when it is cleared, so that a wait for that needs no polling.
class WakingFlag {
public:
    WakingFlag& operator=(bool value) {
        value_ = value;
        if (!value && OnCleared) {
            OnCleared();
        }
        return *this;
    }
    operator bool() const { return value_; }

    // Runs each time the flag is set to false.
    std::function<void()> OnCleared;

private:
    bool value_ = false;
};
