/*
 * Turns a JSON array of page-call arguments into Variants, and a Variant result back into text for
 * the page. A small reader walks the text once with a single index, accepting only a top-level
 * array of strings, numbers, true, false and null; a nested array or object fails at the number
 * scan. The result side formats scalar types only.
 */
#include "platform/browser/page_call.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/core/text.h"

namespace vt::browser {
namespace {

class JsonArgs {
public:
    explicit JsonArgs(std::string_view text) : s_(text) {}

    // Values are appended as read, so a failure part way leaves the earlier ones in out. Example:
    // "[1, 2.5, \"a\"]" gives Int4 1, Double 2.5, Text "a"; "[1,]" fails in Value.
    bool Parse(std::vector<Variant>& out) {
        Skip();
        if (!Eat('['))
            return false;
        Skip();
        if (Eat(']'))
            return true;
        for (;;) {
            Variant v;
            if (!Value(v))
                return false;
            out.push_back(v);
            Skip();
            if (Eat(']'))
                return true;
            if (!Eat(','))
                return false;
        }
    }

private:
    void Skip() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
            ++i_;
    }
    bool Eat(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Consumes the literal only on a full match; substr clamps at the end of the text.
    bool Word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w)
            return false;
        i_ += w.size();
        return true;
    }
    bool Value(Variant& v) {
        Skip();
        if (i_ >= s_.size())
            return false;
        if (s_[i_] == '"')
            return String(v);
        if (Word("true")) {
            v = Variant::Bool(true);
            return true;
        }
        if (Word("false")) {
            v = Variant::Bool(false);
            return true;
        }
        // null consumes the word and leaves v as the caller built it.
        if (Word("null"))
            return true;
        // A number is the longest run of sign, digit, point and exponent characters, handed to
        // strtod.
        std::size_t start = i_;
        while (i_ < s_.size() && std::strchr("+-0123456789.eE", s_[i_]))
            ++i_;
        if (start == i_)
            return false;
        double d = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
        // Whole values within the 32-bit signed range become Int4, others Double: 3, 3.0 and 1e2
        // give Int4; 2.5 and 3e9 give Double.
        if (std::floor(d) == d && d >= -2147483648.0 && d <= 2147483647.0)
            v = Variant::Int4(static_cast<LONG>(d));
        else
            v = Variant::Double(d);
        return true;
    }
    // Needs exactly four hex digits of either case; fewer remaining, or a non-hex one, fails.
    bool Hex4(unsigned& out) {
        if (i_ + 4 > s_.size())
            return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    bool String(Variant& v) {
        ++i_;
        std::u16string units;
        std::string run;
        auto flush = [&] {
            std::wstring w = Utf8ToWideString(run);
            std::u16string u = WideToUtf16(w);
            units += u;
            run.clear();
        };
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                run += c;
                continue;
            }
            if (i_ >= s_.size())
                return false;
            char e = s_[i_++];
            flush();
            switch (e) {
                case 'n':
                    units += u'\n';
                    break;
                case 't':
                    units += u'\t';
                    break;
                case 'r':
                    units += u'\r';
                    break;
                case 'b':
                    units += u'\b';
                    break;
                case 'f':
                    units += u'\f';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(code))
                        return false;
                    // Adds one UTF-16 unit as given, so a character outside the basic plane
                    // arrives as two escapes.
                    units += static_cast<char16_t>(code);
                    break;
                }
                // Any other escaped character, such as a quote, backslash or slash, is added as
                // itself.
                default:
                    units += static_cast<char16_t>(e);
                    break;
            }
        }
        // A string without its closing quote fails.
        if (!Eat('"'))
            return false;
        flush();
        v = Variant::Text(Utf16ToWide(units));
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

bool ParsePageCallArguments(std::string_view json, std::vector<Variant>& out) {
    return JsonArgs(json).Parse(out);
}

// std::to_wstring prints floating values with six decimals: 2.5 gives "2.500000". Any type not
// listed gives empty text.
std::wstring PageCallResultText(const VARIANT* v) {
    switch (v->vt) {
        case VT_BSTR:
            return VariantText(v);
        case VT_I4:
            return std::to_wstring(v->lVal);
        case VT_INT:
            return std::to_wstring(v->intVal);
        case VT_R4:
            return std::to_wstring(v->fltVal);
        case VT_R8:
            return std::to_wstring(v->dblVal);
        case VT_BOOL:
            return v->boolVal ? L"true" : L"false";
        default:
            return {};
    }
}


}  // namespace vt::browser
