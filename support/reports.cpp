/*
 * Shows reports and questions in the platform message box, bringing the application to the front
 * first; the caption is the Qt application's name, or a fixed title when no QCoreApplication
 * exists yet.
 */
#include "support/reports.h"

#include <QCoreApplication>

#include "platform/messagebox.h"
#include "platform/textcodec.h"
#include "support/fields.h"
#include "support/launch.h"
#include "support/paths.h"

namespace {

std::string ApplicationTitle() {
    if (QCoreApplication::instance() == nullptr) {
        return "ZURezoza";
    }
    return BytesOf(QCoreApplication::applicationName());
}

// The program file's name without folder and extension, in capitals.
std::string ProgramNameInCapitals() {
    std::string name = AppParamStr(0);
    name = name.substr(LastPos("/", name));
    const int dot = LastPos(".", name);
    // The guard keeps dot - 1 from going below zero before the resize.
    if (dot > 0) {
        name.resize(static_cast<size_t>(dot - 1));
    }
    return UpperText(name);
}

}  // namespace

void Report(std::string_view message) {
    const std::string text = TrimText(message);
    BringAppToFront();
    ShowMessageBox({MessageKind::Report, ApplicationTitle(), text});
}

bool AskYesNo(std::string_view question) {
    // Only a leading '@' marks an information; it is stripped so it never shows in the box, and an
    // empty question counts as a question.
    const bool information = !question.empty() && question.front() == '@';
    if (information) {
        question.remove_prefix(1);
    }
    std::string text = ProgramNameInCapitals() + "\r\n\r\n" + std::string(question);
    if (!information) {
        text += " ?";
    }
    BringAppToFront();
    return ShowMessageBox(
        {information ? MessageKind::Information : MessageKind::Question, ApplicationTitle(), text});
}
