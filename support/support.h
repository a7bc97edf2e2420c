// Start of the support library: run once, first thing in the process.
#pragma once

// Takes the user's locale, remembers the command line, seeds the random
// generator from the clock and fixes the program folder (AppDir).
void InitSupport(int argc, char** argv);
