#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a JavaScript engine makes of
//
//     function xx(){var x='<body>';return unescape(x);}  xx()
//
// without running an engine: `body` is read as the inside of a single-quoted ES5 string literal, and
// `unescape` is applied to the value. Error texts from servers are decoded this way, and a text from a
// server is never compiled as code here.
//
// The literal follows ES5 with the legacy (web) grammar that every browser engine accepts:
// - \b \f \n \r \t \v \' \" \\ as usual; \xHH exactly two hex digits; \uHHHH exactly four;
// - legacy octal escapes: \0..\3 take up to two more octal digits, \4..\7 up to one (\012 is LF, \08 is
//   NUL then '8'); \8 and \9 stand for the digits themselves;
// - a backslash before a line end (LF, CR, CR LF, U+2028, U+2029) continues the line and adds nothing;
// - a backslash before any other character stands for that character (\/ is '/').
// `unescape` then turns %uHHHH into that code unit and %HH into the code point 0x00-0xFF (Latin-1, not
// a UTF-8 byte); any other '%' stays as it is.
//
// nullopt when the script would not compile: a bare line end (LF, CR, U+2028, U+2029) inside the
// literal, a trailing backslash, a \x or \u without its hex digits. An apostrophe that is not escaped
// would end the literal and turn the rest into code; that is refused as well.
namespace tavlok::js {

std::optional<std::u16string> UnescapeStringLiteral(std::u16string_view body);

}  // namespace tavlok::js
