// Byte texts and the desktop's Unicode strings.
//
// The player's texts are bytes. For display they are read as UTF-8, or as
// Latin-1 where the bytes are not valid UTF-8, so that every byte shows as
// something and nothing is lost.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString DisplayText(std::string_view bytes);

// The bytes of a desktop string (UTF-8).
std::string BytesOf(const QString& text);
