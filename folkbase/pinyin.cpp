/*
 * Builds a lower-case pinyin search key from a UTF-8 nickname. The name is converted into code
 * page 936 bytes, and those bytes are read in pairs twice. PinyinInitials maps each pair to a
 * letter through the kInitials code ranges. PinyinFull maps each pair to a syllable number and
 * looks it up in the generated tables. MakePinyinKey joins the two results with "_" and lowercases
 * them; every lookup reads constant tables only.
 */
#include "folkbase/pinyin.h"

#include <algorithm>

#include "folkbase/store_text.h"

namespace Vantor::Parlo {

namespace {

// A run of consecutive level-1 syllable numbers that share one syllable. The runs must be sorted
// by first, because PinyinSyllable binary-searches them with upper_bound.
struct PinyinRun {
    int16_t first;
    int16_t last;
    int16_t syllable;
};

#include "folkbase/pinyin_table.inc"

// One closed range of two-byte codes, both ends included, that all share one initial letter.
struct InitialRange {
    uint16_t first, last;
    char letter;
};

// GB2312 level 1 is ordered by pinyin, so each initial letter is one code range.
constexpr InitialRange kInitials[] = {
    {0xB0A1, 0xB0C4, 'a'}, {0xB0C5, 0xB2C0, 'b'}, {0xB2C1, 0xB4ED, 'c'}, {0xB4EE, 0xB6E9, 'd'},
    {0xB6EA, 0xB7A1, 'e'}, {0xB7A2, 0xB8C0, 'f'}, {0xB8C1, 0xB9FD, 'g'}, {0xB9FE, 0xBBF6, 'h'},
    {0xBBF7, 0xBFA5, 'j'}, {0xBFA6, 0xC0AB, 'k'}, {0xC0AC, 0xC2E7, 'l'}, {0xC2E8, 0xC4C2, 'm'},
    {0xC4C3, 0xC5B5, 'n'}, {0xC5B6, 0xC5BD, 'o'}, {0xC5BE, 0xC6D9, 'p'}, {0xC6DA, 0xC8BA, 'q'},
    {0xC8BB, 0xC8F5, 'r'}, {0xC8F6, 0xCBF9, 's'}, {0xCBFA, 0xCDD9, 't'}, {0xCDDA, 0xCEF3, 'w'},
    {0xCEF4, 0xD1B8, 'x'}, {0xD1B9, 0xD4D0, 'y'}, {0xD4D1, 0xD7F9, 'z'},
};

// Chinese names are converted with the Chinese code page whatever the ANSI
// code page of the machine, so keys do not degrade on another locale.
constexpr UINT kPinyinCodePage = 936;

}  // namespace

// Linear scan of the ranges. A code outside every range, such as a pair of ASCII bytes or a
// level-2 character, gives 0.
char PinyinInitial(uint16_t code) {
    for (const auto& r : kInitials)
        if (code >= r.first && code <= r.last)
            return r.letter;
    return 0;
}

// Level-2 numbers index straight into a per-character table, where a negative entry means no
// reading. Level-1 numbers use binary search: upper_bound finds the first run starting after the
// number, so only the run before it can hold the number, and then only if the number is at most
// its last.
const char* PinyinSyllable(int number) {
    if (number >= 5601 && number <= 8794) {
        const int index = kPinyinLevel2[number - 5601];
        return index < 0 ? "?" : kPinyinSyllables[index];
    }
    if (number >= 1601 && number <= 5589) {
        auto it =
            std::upper_bound(std::begin(kPinyinLevel1Runs), std::end(kPinyinLevel1Runs), number,
                             [](int n, const PinyinRun& run) { return n < run.first; });
        if (it != std::begin(kPinyinLevel1Runs) && number <= (it - 1)->last)
            return kPinyinSyllables[(it - 1)->syllable];
    }
    return "?";
}

// Stops at the first pair that has no initial, so a name starting with an ASCII letter gives an
// empty result. A trailing odd byte is ignored.
std::string PinyinInitials(const std::string& gb) {
    std::string out;
    for (size_t i = 0; i + 1 < gb.size(); i += 2) {
        const auto code = static_cast<uint16_t>(static_cast<unsigned char>(gb[i]) * 256 +
                                                static_cast<unsigned char>(gb[i + 1]));
        const char letter = PinyinInitial(code);
        if (!letter)
            break;
        out += letter;
    }
    return out;
}

// Unlike PinyinInitials, this keeps going past unknown pairs. It skips only pairs where both bytes
// are below 0xA0, and a trailing lone byte is paired with 0.
std::string PinyinFull(const std::string& gb) {
    std::string out;
    for (size_t i = 0; i < gb.size(); i += 2) {
        const int first = static_cast<unsigned char>(gb[i]);
        const int second = i + 1 < gb.size() ? static_cast<unsigned char>(gb[i + 1]) : 0;
        if (first < 0xA0 && second < 0xA0)
            continue;
        // The subtraction equals (first - 160) * 100 + (second - 160). For example, bytes 0xB0
        // 0xA1 give 176 * 100 + 161 - 16160 = 1601, the lowest level-1 number PinyinSyllable
        // accepts.
        out += PinyinSyllable(first * 100 + second - 16160);
    }
    return out;
}

std::string MakePinyinKey(const std::string& nickname) {
    // The UTF-8 input is widened and then narrowed into code page 936, so both passes below see
    // two-byte character codes.
    const std::string gb = WideToUtf8(Utf8ToWide(nickname), kPinyinCodePage);
    std::string key = PinyinInitials(gb) + "_" + PinyinFull(gb);
    // Only ASCII A to Z are changed, because the syllables come upper case while the initials and
    // "_" are already lower case.
    std::transform(key.begin(), key.end(), key.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return key;
}

}  // namespace Vantor::Parlo
