/*
 * Loads a scrambled word list from the current folder and blanks those words out of received
 * texts. LoadFilter reads the whole file as raw bytes. ParseFilterBytes unscrambles them in place,
 * converts the UTF-8 result to wide text and splits it into words, and the list is stored on the
 * client. ApplyFilter later runs each stored word over a text, in list order.
 */
#include "meshcore/service/SnaporaIM/word_filter.h"

#include <fstream>
#include <iterator>

#include "meshcore/service/SnaporaIM/im_parser.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace Vantor::Network {

void LoadFilter(IMParser& client) {
    std::ifstream in(vt::NativePath(std::wstring_view(kFilterFile)), std::ios::binary);
    // When the file cannot be opened, the function returns without calling SetWords.
    if (!in)
        return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    client.SetWords(ParseFilterBytes(std::move(bytes)));
}

std::vector<std::wstring> ParseFilterBytes(std::string bytes) {
    // The scrambling works on raw bytes, so it is undone before the UTF-8 conversion.
    UnscrambleFilter(bytes.size(), reinterpret_cast<uint8_t*>(bytes.data()));
    std::wstring text = vt::Utf8ToWideString(bytes);
    std::vector<std::wstring> words;
    size_t start = 0;
    while (start < text.size()) {
        // Only carriage return, newline and tab separate words, so "very ugly" stays one word, and
        // empty lines give no word.
        size_t end = text.find_first_of(L"\r\n\t", start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Worked example for n = 5, h = 2: byte 0 takes byte 2 ^ 0, byte 2 takes byte 0 ^ 2, byte 1 takes
// byte 3 ^ 1, and byte 3 takes byte 1 ^ 3. With an odd n the last byte is left as it is.
void UnscrambleFilter(size_t n, uint8_t* bytes) {
    const size_t h = n / 2;
    for (size_t i = 0; i < h; ++i) {
        const uint8_t x = bytes[i];
        const uint8_t y = bytes[i + h];
        bytes[i] = static_cast<uint8_t>(y ^ (i & 0xFF));
        bytes[i + h] = static_cast<uint8_t>(x ^ ((i + h) & 0xFF));
    }
}

void ApplyFilter(const IMParser& client, std::wstring& text) {
    ApplyWords(client.Words(), text);
}

void ApplyWords(const std::vector<std::wstring>& words, std::wstring& text) {
    if (text.empty())
        return;
    for (const auto& word : words)
        text = ReplaceAll(word, text, L"***");
}

std::wstring ReplaceAll(const std::wstring& word, const std::wstring& text,
                        const std::wstring& replacement) {
    std::wstring out = text;
    // An empty word returns the text unchanged, since find would match it at every position and
    // the loop would never end.
    if (word.empty())
        return out;
    size_t pos = 0;
    while ((pos = out.find(word, pos)) != std::wstring::npos) {
        out.replace(pos, word.size(), replacement);
        // Skipping past the replacement stops a replacement that contains the word from being
        // matched again.
        pos += replacement.size();
    }
    return out;
}

}  // namespace Vantor::Network
