#include "cd/httpdownload.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <exception>

#include "platform/httpclient.h"
#include "platform/textcodec.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/reports.h"

namespace {

THttpCli* g_httpClient = nullptr;

// Each line of `text` (split at CR LF, LF or CR) becomes a line of the memo.
void AddLines(QPlainTextEdit* memo, const std::string& text) {
    if (memo == nullptr) {
        return;
    }
    size_t start = 0;
    while (true) {
        const size_t end = text.find_first_of("\r\n", start);
        memo->appendPlainText(DisplayText(std::string_view(text).substr(
            start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) {
            return;
        }
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

}  // namespace

void SetHttpClient(THttpCli* client) {
    g_httpClient = client;
}

int32_t HttpDownloadToFile(const std::string& url, const std::string& fileName,
                           QPlainTextEdit* memoGiven, int timeLimitMs, std::string* failure) {
    // Any handler runs while the download waits; one of them might close the memo's window.
    const QPointer<QPlainTextEdit> memo(memoGiven);
    const bool toMemo = memoGiven != nullptr;
    // The client may go (the window that owns it closing) while the request waits.
    const QPointer<THttpCli> client(g_httpClient);
    if (client == nullptr) {
        AddLines(memo, "No HTTP Component");
        if (failure != nullptr) {
            *failure = "No HTTP Component";
        }
        return 0;
    }
    AddLines(memo, "Please wait - downloading from " + url + " ...");
    try {
        std::string body;
        client->Get(url, body, THttpCli::kDefaultMaxBodyBytes, timeLimitMs);
        WriteWholeFile(fileName, body);
        const auto received = static_cast<int32_t>(body.size());
        AddLines(memo, "Got " + FormatThousands(received) + " bytes from " + url);
        return received;
    } catch (const std::exception& error) {
        std::string message = TrimText(error.what());
        const std::string reason = client ? TrimText(client->ReasonPhrase()) : std::string();
        if (!reason.empty() && LowerText(reason) != LowerText(message)) {
            message += "\r\n" + reason;
        }
        if (failure != nullptr) {
            *failure = message;
        }
        if (toMemo) {
            AddLines(memo, message);
        } else {
            Report(message);
        }
        return 0;
    }
}
