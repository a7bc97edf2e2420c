#include "support/support.h"

#include <clocale>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/randomorder.h"

void InitSupport(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Numbers in the player's files are written and read with '.', whatever the language.
    std::setlocale(LC_NUMERIC, "C");
    SetCommandLine(std::vector<std::string>(argv, argv + argc));
    StartRandomFromClock();
    AppDir();
}
