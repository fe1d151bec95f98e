#include "folkbase/pinyin.h"

#include <gtest/gtest.h>

namespace {

using namespace Vantor::Parlo;

TEST(PinyinKey, NamesAndMixedText) {
    struct Case {
        const char* nickname;
        const char* key;
    } cases[] = {
        {"张三", "zs_zhangsan"},
        {"李小明", "lxm_lixiaoming"},
        {"乒乓", "pp_pingpang"},
        {"", "_"},
        {"abc", "_"},
        {"王Tom", "w_wang"},  // initials stop at the first ASCII pair; ASCII adds no syllable
        {"小a", "x_xiao"},    // the lone last byte pairs with 0 and adds nothing
        {"a张", "_?meng"},    // the odd byte shifts the pairing
        {"丌三", "_?san"},    // a level-2 character first: no initials; this one has no syllable
        {"亍", "_chu"},       // level 2: initials empty, the syllable still counts
        {"😀张", "_?meng"},  // unmappable: '?' (0x3F), which shifts the pairing like an ASCII letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakePinyinKey(c.nickname), c.key) << c.nickname;
}

TEST(PinyinKey, InitialRangesAndTellingRows) {
    for (uint16_t code = 0xCBF1; code <= 0xCBF9; ++code)
        EXPECT_EQ(PinyinInitial(code), 's') << code;
    for (uint16_t code = 0xD1A1; code <= 0xD1B8; ++code)
        EXPECT_EQ(PinyinInitial(code), 'x') << code;
    EXPECT_EQ(PinyinInitial(0xB0A0), 0);
    EXPECT_EQ(PinyinInitial(0xD7FA), 0);
    EXPECT_EQ(PinyinInitial(0xB0A1), 'a');
    EXPECT_EQ(PinyinInitial(0xD7F9), 'z');

    struct Run {
        int first, last;
        const char* syllable;
    } runs[] = {
        {1601, 1602, "A"},  {1603, 1615, "AI"},  {1616, 1624, "AN"},    {1625, 1627, "ANG"},
        {1628, 1636, "AO"}, {1637, 1654, "BA"},  {4382, 4389, "SUO"},   {4911, 4924, "XUN"},
        {4925, 4940, "YA"}, {5582, 5589, "ZUO"}, {5601, 5601, "CHU"},   {5602, 5602, "?"},
        {5603, 5603, "WU"}, {5604, 5604, "GAI"}, {5605, 5605, "NIAN"},  {5606, 5606, "SA"},
        {5607, 5607, "PI"}, {5608, 5608, "GEN"}, {5609, 5609, "CHENG"}, {5610, 5610, "GE"},
        {1600, 1600, "?"},  {5590, 5600, "?"},   {8795, 8795, "?"},     {-6247, -6247, "?"}};
    for (const auto& r : runs)
        for (int n = r.first; n <= r.last; ++n)
            EXPECT_STREQ(PinyinSyllable(n), r.syllable) << n;
}

}  // namespace
