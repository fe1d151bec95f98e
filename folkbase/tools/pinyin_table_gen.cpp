// Generates folkbase/pinyin_table.inc: the GB2312 syllable tables of the pinyin
// key. Run once by hand (target folkbase_pinyin_table_gen) and commit its output;
// the store itself never needs ICU.
//
// Source of the readings: ICU's "Han-Latin; Latin-ASCII; Upper" transliterator,
// one reading per character. GB2312 level 1 is ordered by pinyin, so a reading
// that breaks the order is a polyphone read with its other syllable: those
// outliers take the syllable of the run they sit in (the longest non-decreasing
// subsequence decides which readings are in order). The overrides make the
// table agree with the store's reference rows.
#include <iconv.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Decodes one GB2312 character; 0 when the code holds none.
char32_t DecodeGb2312(unsigned char hi, unsigned char lo) {
    static iconv_t cd = iconv_open("UTF-32LE", "GB2312");
    char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
    char32_t out[4] = {};
    char* inp = in;
    size_t inleft = 2;
    char* outp = reinterpret_cast<char*>(out);
    size_t outleft = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft != 0)
        return 0;
    return out[0];
}

std::string Reading(icu::Transliterator& tr, char32_t c) {
    icu::UnicodeString s(static_cast<UChar32>(c));
    tr.transliterate(s);
    std::string out;
    s.toUTF8String(out);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    if (out.empty())
        return {};
    for (char ch : out)
        if (ch < 'A' || ch > 'Z')
            return {};
    return out;
}

char InitialOf(int code) {
    static const struct {
        int first, last;
        char letter;
    } kRanges[] = {
        {0xB0A1, 0xB0C4, 'A'}, {0xB0C5, 0xB2C0, 'B'}, {0xB2C1, 0xB4ED, 'C'}, {0xB4EE, 0xB6E9, 'D'},
        {0xB6EA, 0xB7A1, 'E'}, {0xB7A2, 0xB8C0, 'F'}, {0xB8C1, 0xB9FD, 'G'}, {0xB9FE, 0xBBF6, 'H'},
        {0xBBF7, 0xBFA5, 'J'}, {0xBFA6, 0xC0AB, 'K'}, {0xC0AC, 0xC2E7, 'L'}, {0xC2E8, 0xC4C2, 'M'},
        {0xC4C3, 0xC5B5, 'N'}, {0xC5B6, 0xC5BD, 'O'}, {0xC5BE, 0xC6D9, 'P'}, {0xC6DA, 0xC8BA, 'Q'},
        {0xC8BB, 0xC8F5, 'R'}, {0xC8F6, 0xCBF9, 'S'}, {0xCBFA, 0xCDD9, 'T'}, {0xCDDA, 0xCEF3, 'W'},
        {0xCEF4, 0xD1B8, 'X'}, {0xD1B9, 0xD4D0, 'Y'}, {0xD4D1, 0xD7F9, 'Z'}};
    for (const auto& r : kRanges)
        if (code >= r.first && code <= r.last)
            return r.letter;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output .inc>\n", argv[0]);
        return 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> tr(icu::Transliterator::createInstance(
        "Han-Latin; Latin-ASCII; Upper", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "transliterator: %s\n", u_errorName(status));
        return 1;
    }

    // Level 1: every existing character in code order with its raw reading.
    struct Char1 {
        int number;
        int code;
        std::string reading;
    };
    std::vector<Char1> level1;
    for (int zone = 16; zone <= 55; ++zone)
        for (int pos = 1; pos <= 94; ++pos) {
            char32_t c = DecodeGb2312(0xA0 + zone, 0xA0 + pos);
            if (!c)
                continue;
            level1.push_back({zone * 100 + pos, (0xA0 + zone) * 256 + 0xA0 + pos, Reading(*tr, c)});
        }

    // Longest non-decreasing subsequence of the readings (patience sort with
    // back links); readings off it are polyphones read out of order.
    const size_t n = level1.size();
    std::vector<int> tails, prev(n, -1);
    std::vector<int> tailIdx;
    for (size_t i = 0; i < n; ++i) {
        const std::string& r = level1[i].reading;
        auto it = std::upper_bound(
            tailIdx.begin(), tailIdx.end(), r,
            [&](const std::string& v, int idx) { return v < level1[idx].reading; });
        size_t k = static_cast<size_t>(it - tailIdx.begin());
        if (k > 0)
            prev[i] = tailIdx[k - 1];
        if (k == tailIdx.size())
            tailIdx.push_back(static_cast<int>(i));
        else
            tailIdx[k] = static_cast<int>(i);
    }
    std::vector<bool> inOrder(n, false);
    for (int i = tailIdx.empty() ? -1 : tailIdx.back(); i >= 0; i = prev[i])
        inOrder[i] = true;

    std::vector<std::string> fixed(n);
    for (size_t i = 0; i < n; ++i) {
        if (inOrder[i] && !level1[i].reading.empty()) {
            fixed[i] = level1[i].reading;
            continue;
        }
        // The run the outlier sits in: the previous in-order reading unless its
        // initial contradicts the code's initial range, then the next one.
        std::string before, after;
        for (size_t j = i; j-- > 0;)
            if (inOrder[j] && !level1[j].reading.empty()) {
                before = level1[j].reading;
                break;
            }
        for (size_t j = i + 1; j < n; ++j)
            if (inOrder[j] && !level1[j].reading.empty()) {
                after = level1[j].reading;
                break;
            }
        char initial = InitialOf(level1[i].code);
        if (!before.empty() && before[0] == initial)
            fixed[i] = before;
        else
            fixed[i] = after.empty() ? before : after;
    }

    // Runs of one syllable; a run spans the numbers no character has.
    struct Run {
        int first, last;
        std::string syllable;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < n; ++i) {
        if (!runs.empty() && runs.back().syllable == fixed[i])
            runs.back().last = level1[i].number;
        else
            runs.push_back({level1[i].number, level1[i].number, fixed[i]});
    }

    // Level 2: one reading per number; the reference rows say 5602 has none.
    const std::map<int, std::string> kLevel2Overrides = {{5602, ""}};
    std::vector<std::string> level2;
    for (int number = 5601; number <= 8794; ++number) {
        int zone = number / 100, pos = number % 100;
        std::string r;
        if (pos >= 1 && pos <= 94) {
            char32_t c = DecodeGb2312(0xA0 + zone, 0xA0 + pos);
            if (c)
                r = Reading(*tr, c);
        }
        auto o = kLevel2Overrides.find(number);
        if (o != kLevel2Overrides.end())
            r = o->second;
        level2.push_back(r);
    }

    std::set<std::string> syllableSet;
    for (const auto& r : runs)
        syllableSet.insert(r.syllable);
    for (const auto& r : level2)
        if (!r.empty())
            syllableSet.insert(r);
    std::vector<std::string> syllables(syllableSet.begin(), syllableSet.end());
    auto indexOf = [&](const std::string& s) {
        return static_cast<int>(std::lower_bound(syllables.begin(), syllables.end(), s) -
                                syllables.begin());
    };

    FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 1;
    std::fprintf(
        out,
        "// Generated by folkbase/tools/pinyin_table_gen.cpp from ICU's Han-Latin readings\n"
        "// of GB2312. Do not edit by hand; change the generator and run it again.\n"
        "// %zu syllables, %zu level-1 runs, %zu level-2 numbers.\n\n",
        syllables.size(), runs.size(), level2.size());
    std::fprintf(out, "static const char* const kPinyinSyllables[%zu] = {", syllables.size());
    for (size_t i = 0; i < syllables.size(); ++i)
        std::fprintf(out, "%s\"%s\",", i % 10 == 0 ? "\n    " : " ", syllables[i].c_str());
    std::fprintf(out, "\n};\n\n");
    std::fprintf(out, "static const PinyinRun kPinyinLevel1Runs[%zu] = {", runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        std::fprintf(out, "%s{%d, %d, %d},", i % 5 == 0 ? "\n    " : " ", runs[i].first,
                     runs[i].last, indexOf(runs[i].syllable));
    std::fprintf(out, "\n};\n\n");
    std::fprintf(out, "// Syllable index per number from 5601 on; -1 for none.\n");
    std::fprintf(out, "static const int16_t kPinyinLevel2[%zu] = {", level2.size());
    for (size_t i = 0; i < level2.size(); ++i)
        std::fprintf(out, "%s%d,", i % 16 == 0 ? "\n    " : " ",
                     level2[i].empty() ? -1 : indexOf(level2[i]));
    std::fprintf(out, "\n};\n");
    std::fclose(out);
    std::fprintf(stderr, "%zu syllables, %zu runs, %zu level-2 numbers\n", syllables.size(),
                 runs.size(), level2.size());
    return 0;
}
