/*
 * Loads the names of a folder's jingle files and hands them out three per break in a shuffled
 * order. LoadJingles must run before NextBreak, which walks the shared JinglePos through
 * JingleOrder.
 */
#include "dj/jingles.h"

#include "support/fields.h"
#include "support/randomorder.h"

void JingleList::LoadJingles(const std::string& jingleDir, std::string_view masks) {
    JingleDir = jingleDir;
    JingleFiles.clear();
    const std::string listing = ListFiles(jingleDir, masks);
    FieldCursor names(false);
    for (int n = 1;; ++n) {
        std::string name = names.Next(listing, "\r\n", n);
        if (name == kEndMarker) {
            break;
        }
        if (!name.empty()) {  // between the CR and the LF
            JingleFiles.push_back(std::move(name));
        }
    }
    // The zeros past Count() let a break that starts near the end read three entries. With one
    // jingle, positions 1 and 2 are padding that also name jingle 0.
    JingleOrder.assign(JingleFiles.size() + kJinglesPerBreak * kJinglesPerBreak, 0);
    for (int i = 0; i < Count(); ++i) {
        JingleOrder[static_cast<size_t>(i)] = i;
    }
    ShuffleIntArray(JingleOrder.data(), Count());
    JinglePos = 0;
}

std::vector<std::string> JingleList::NextBreak() {
    std::vector<std::string> paths;
    if (JingleFiles.empty()) {
        return paths;
    }
    // A break needs three positions left. With six jingles, breaks read positions 0–2 and 3–5, and
    // then 6 > 3 restarts at 0.
    if (JinglePos > Count() - kJinglesPerBreak) {
        JinglePos = 0;
    }
    for (int i = 0; i < kJinglesPerBreak; ++i) {
        const int32_t index = JingleOrder[static_cast<size_t>(JinglePos++)];
        paths.push_back(JingleDir + JingleFiles[static_cast<size_t>(index)]);
    }
    return paths;
}
