// The word filter: a scrambled list of words that received chat texts must not
// show, each replaced by "***".
//
// Thread safety: free functions over their arguments; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vantor::Network {

class IMParser;

inline constexpr wchar_t kFilterFile[] = L"config\\filter.ini";

// Fills the client's word list from kFilterFile (relative to the current
// folder); a missing or unreadable file leaves it empty.
void LoadFilter(IMParser& client);
// The words of a scrambled file's bytes, in file order.
std::vector<std::wstring> ParseFilterBytes(std::string bytes);
void UnscrambleFilter(size_t n, uint8_t* bytes);
void ApplyFilter(const IMParser& client, std::wstring& text);
void ApplyWords(const std::vector<std::wstring>& words, std::wstring& text);
std::wstring ReplaceAll(const std::wstring& word, const std::wstring& text,
                        const std::wstring& replacement);

}  // namespace Vantor::Network
