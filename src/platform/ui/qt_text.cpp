/*
 * Both directions pass through UTF-16 in the codec: GBK bytes become a QString for display, and
 * typed text returns as GBK only when every character converts.
 */
#include "platform/ui/qt_text.h"

#include "platform/codec.h"

namespace tavlok::ui {

QString ToQString(std::string_view gbk) {
    const std::u16string wide = codec::GbkToUtf16(gbk);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::optional<Text> FromQString(const QString& text) {
    return codec::Utf16ToGbkStrict(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

}  // namespace tavlok::ui
