/*
 * Answers --help and --version before anything else starts, and tells the several-paths form of
 * the command line from a single path with -r. UsageText adds one aligned line for each entry of
 * kMainWindowKeys, the same table the help screen lists. AnswerInformationSwitch looks only at the
 * first argument after the program path.
 */
#include "app/commandline.h"

#include "app/helptext.h"
#include "support/fields.h"
#include "support/version.h"

std::string UsageText() {
    std::string text =
        "Usage: zurezoza [FILE | FOLDER | \"FOLDER/MASK\" | -p | DRIVE | DISC.cue] [-r]\n"
        "       zurezoza PATH PATH...\n"
        "       zurezoza --help | --version\n"
        "\n"
        "  zurezoza                     start idle\n"
        "  zurezoza FILE                play one file\n"
        "  zurezoza FOLDER [-r]         play every media file below the folder, sorted by path\n"
        "  zurezoza \"FOLDER/*.mp3\" [-r] the same, with a name mask\n"
        "  zurezoza -p [-r]             resume the last playlist at its saved track and position\n"
        "  zurezoza /dev/sr0 [-r]       play the sound tracks of the CD in the drive\n"
        "  zurezoza DISC.cue [-r]       the same for a disc image (also .toc and .nrg)\n"
        "  zurezoza PATH PATH...        play the files and folders together, sorted by path,\n"
        "                               as if chosen together in the open dialog\n"
        "  zurezoza --launcher [PATH...] as the desktop's menu starts it: the paths, or\n"
        "                               without any the saved list as -p, unless another\n"
        "                               ZURezoza is running\n"
        "\n"
        "-r shuffles the play order. Quote paths with blanks. When another ZURezoza is\n"
        "running, it takes the list over and this one closes.\n"
        "\n"
        "Keys in the main window:\n";
    for (const KeyHelp& key : kMainWindowKeys) {
        std::string keys = key.keys;
        // Key names are padded to 15 columns so the actions line up. "Space" gets ten blanks and
        // "Left / Right" gets three. A name of 15 or more characters gets no padding, so its
        // action follows it directly.
        keys.resize(std::max<size_t>(keys.size(), 15), ' ');
        text += "  " + keys + key.action + "\n";
    }
    text += "\nFiles and folders dropped on the window play as if opened.\n";
    return text;
}

std::string VersionText() {
    return "zurezoza " + std::string(kProgramVersion) + "\n";
}

int AnswerInformationSwitch(const std::vector<std::string>& arguments, std::FILE* out) {
    // Fewer than two entries means nothing follows the program path, so the program starts
    // normally.
    if (arguments.size() < 2) {
        return -1;
    }
    std::string text;
    if (arguments[1] == "--help") {
        text = UsageText();
    } else if (arguments[1] == "--version") {
        text = VersionText();
    } else {
        // Any other first argument, a path included, means start. Later arguments are never
        // checked for --help.
        return -1;
    }
    std::fwrite(text.data(), 1, text.size(), out);
    // The flush puts the text out before the caller exits with the returned code.
    std::fflush(out);
    return 0;
}

bool ArgumentsNameSeveralPaths(const std::vector<std::string>& arguments) {
    // arguments[2] is the second argument after the program path. Lower-casing makes "-R" also
    // mean shuffle. For {prog, a.mp3, b.mp3} the result is true; for {prog, dir, -R} it is false.
    return arguments.size() >= 3 && LowerText(arguments[2]) != "-r";
}
