#include "data/text_codecs.h"

#include "data/gbk_search.h"
#include "platform/codec.h"
#include "platform/js_unescape.h"

namespace tavlok {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kRightSingleQuote = "\xA1\xAF";  // U+2019 in GBK
constexpr std::string_view kLineEndPlaceholder = "{$}";

// Texts end at their first NUL, as C strings do wherever they are handed on.
template <typename View>
View UpToNul(View s) {
    auto nul = s.find(typename View::value_type{});
    return nul == View::npos ? s : s.substr(0, nul);
}

}  // namespace

std::string GbkToUtf8(std::string_view text) { return codec::GbkToUtf8(UpToNul(text)); }

Text Utf8ToGbk(std::string_view utf8) {
    utf8 = UpToNul(utf8);
    if (utf8.starts_with(kUtf8Bom)) utf8.remove_prefix(kUtf8Bom.size());
    return codec::Utf8ToGbk(utf8);
}

Text DecodeUnicodeEscapes(std::string_view text) {
    // A JavaScript string literal cannot hold a line end, so CR LF pairs travel as a placeholder, and
    // apostrophes as U+2019 so that none can end the literal. Every "\u" becomes "%u": unescape() then
    // decodes it whether it arrived escaped once or twice.
    std::string prepared = gbk::Replace(UpToNul(text), "\r\n", kLineEndPlaceholder);
    if (prepared.starts_with('\r')) prepared.erase(0, 1);
    prepared = gbk::Replace(prepared, "\\u", "%u");
    prepared = gbk::Replace(prepared, "'", kRightSingleQuote);

    auto decoded = js::UnescapeStringLiteral(codec::GbkToUtf16(prepared));
    if (!decoded) return Text(text);  // better the escaped text as it came than unrelated characters

    Text result = codec::Utf16ToGbk(UpToNul(std::u16string_view(*decoded)));
    result = gbk::Replace(result, kRightSingleQuote, "'");
    return gbk::Replace(result, kLineEndPlaceholder, "\r\n");
}

}  // namespace tavlok
