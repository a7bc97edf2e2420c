// Start of the support library: run once, first thing in the process.
#pragma once

// Takes the user's locale, remembers the command line, seeds the random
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
