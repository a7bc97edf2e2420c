/*
 * Shows a modal QMessageBox for a request. When a responder is installed, the request goes to it
 * instead; when the process has no QApplication, the request is written to standard error. The
 * result is true only when the accept button was clicked.
 */
#include "platform/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "platform/textcodec.h"

namespace {

MessageResponder responder;

}  // namespace

void SetMessageResponder(MessageResponder r) { responder = std::move(r); }

bool ShowMessageBox(const MessageRequest& request) {
    if (responder) {
        return responder(request);
    }
    // qobject_cast also yields null when no application object exists at all, so that case takes
    // this path too.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return false;
    }
    QMessageBox box;
    box.setWindowTitle(DisplayText(request.caption));
    box.setText(DisplayText(request.text));
    // Plain text, so that markup-like characters in the message are shown as they are.
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* accept = nullptr;
    QAbstractButton* decline = nullptr;
    switch (request.kind) {
        case MessageKind::Report:
            accept = box.addButton(QMessageBox::Ok);
            break;
        case MessageKind::Question:
            box.setIcon(QMessageBox::Question);
            accept = box.addButton(QMessageBox::Yes);
            decline = box.addButton(QMessageBox::No);
            break;
        case MessageKind::Information:
            box.setIcon(QMessageBox::Information);
            accept = box.addButton(QMessageBox::Ok);
            decline = box.addButton(QMessageBox::Cancel);
            break;
        case MessageKind::Failure:
            box.setIcon(QMessageBox::Question);
            accept = box.addButton(QMessageBox::Yes);
            decline = box.addButton(QMessageBox::No);
            box.addButton(QMessageBox::Cancel);
            break;
    }
    if (decline != nullptr) {
        // Focus starts on the safe answer, so that a stray Enter declines.
        box.setDefaultButton(qobject_cast<QPushButton*>(decline));
        box.setEscapeButton(decline);
    }
    box.exec();
    // Any button other than accept gives false, Failure's Cancel included.
    return box.clickedButton() == accept;
}
