// The pinyin search key of a nickname: the initial letters of its Chinese
// characters, "_", then their full syllables, lower case (张三 -> zs_zhangsan).
// Works on the GB2312 (code page 936) bytes of the name; the syllable tables
// are generated from ICU's readings (folkbase/tools/pinyin_table_gen.cpp).
// Thread-safe (pure functions over constant tables).
#pragma once

#include <cstdint>
#include <string>

namespace Vantor::Parlo {

// Key of a UTF-8 nickname, as UTF-8 (lower-case letters, "_" and "?").
std::string MakePinyinKey(const std::string& nickname);
// The lower-case initial of a level-1 code (zone byte * 256 + position byte), 0 for none.
char PinyinInitial(uint16_t code);
// The upper-case syllable of a syllable number (zone * 100 + position), "?" for none.
const char* PinyinSyllable(int number);
std::string PinyinInitials(const std::string& gb);
std::string PinyinFull(const std::string& gb);

}  // namespace Vantor::Parlo
