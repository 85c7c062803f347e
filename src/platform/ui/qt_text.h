#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "platform/text.h"

// The one crossing between the program's GBK texts and the toolkit's strings.
namespace tavlok::ui {

// Bytes that are not GBK show as U+FFFD: the text is only displayed.
QString ToQString(std::string_view gbk);
// nullopt when a character has no GBK form: a typed name or password is never turned into another one.
std::optional<Text> FromQString(const QString& text);

}  // namespace tavlok::ui
