// Message boxes of the desktop: the one place where the player shows a plain
// message or asks a question.
//
// Called on the user-interface thread only. A box is modal and blocks its
// caller until the user closes it, while window events (timers, repaints) keep
// being handled. Without a QApplication (a command-line tool, a benchmark) the
// text goes to standard error and the answer is the negative one.
//
// Tests answer boxes without a person through SetMessageResponder: while a
// responder is set no box is shown, and the responder sees what would have been
// shown and gives the answer.
#pragma once

#include <functional>
#include <string>

enum class MessageKind {
    Report,       // text and an OK button
    Question,     // question icon, Yes and No, focus on No
    Information,  // information icon, OK and Cancel, focus on Cancel
    Failure,      // question icon, Yes, No and Cancel, focus on No; Cancel answers as No
};

struct MessageRequest {
    MessageKind kind;
    std::string caption;
    std::string text;  // bytes, shown as UTF-8 (Latin-1 where not valid UTF-8)
};

// Shows the box and returns true for OK (Report, Information) or Yes (Question);
// closing the box any other way gives false.
bool ShowMessageBox(const MessageRequest& request);

using MessageResponder = std::function<bool(const MessageRequest&)>;

// Installs a responder that answers every box instead of the user; an empty
// function shows real boxes again.
void SetMessageResponder(MessageResponder responder);
