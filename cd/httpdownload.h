// Downloads one web resource into a file for the freeDB look-up, telling the
// user in a memo what is happening.
//
// All downloads go through one HTTP client for the whole process, set at
// start-up. User-interface thread only; a download blocks its caller while
// window events go on (see THttpCli::Get), so another download may start in
// between.
#pragma once

#include <cstdint>
#include <string>

class QPlainTextEdit;
class THttpCli;

// The client every download uses; null (the state before start-up) makes every
// download fail with "No HTTP Component". The client must outlive its use here.
void SetHttpClient(THttpCli* client);

// Fetches `url` with a plain GET and writes the body, byte for byte, as the whole
// file `fileName`. Adds "Please wait - downloading from <url> ..." to `memo`, then
// "Got <n> bytes from <url>", or the failure's message and, where it says more,
// the reason phrase of the server's reply, one line each (a null memo: a message
// box with the failure, and nothing else). Returns the number of bytes received:
// 0 for a failure or an empty body; the file is not written after a failure,
// and `failure` (when given) receives the failure's text. A download that lasts
// longer than `timeLimitMs` (when above 0) fails. Never throws.
int32_t HttpDownloadToFile(const std::string& url, const std::string& fileName,
                           QPlainTextEdit* memo, int timeLimitMs = 0,
                           std::string* failure = nullptr);
