// Messages to the user and Yes/No questions. Every failure the user must know
// about reaches them through Report; the caller then carries on with a neutral
// value. Both functions bring the player to the front first and block until the
// box is closed (window events keep flowing meanwhile). User-interface thread only.
#pragma once

#include <string>
#include <string_view>

// Shows the message, without leading and trailing blanks and control bytes, in a
// box captioned with the application's title.
void Report(std::string_view message);

// Asks the question under the program's name in capitals and an empty line,
// followed by " ?", with Yes and No and the focus on No; true only for Yes.
// A question that begins with '@' is an information instead: no " ?", OK and
// Cancel, focus on Cancel; true only for OK.
bool AskYesNo(std::string_view question);
