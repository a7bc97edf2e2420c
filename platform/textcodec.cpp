/*
 * Converts between the player's byte texts and display strings, decoding UTF-8 first.
 */
#include "platform/textcodec.h"

#include <QStringDecoder>

QString DisplayText(std::string_view bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) {
        return text;
    }
    // Latin-1 maps every byte to one character, so invalid UTF-8 still shows in full.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string BytesOf(const QString& text) { return text.toStdString(); }
