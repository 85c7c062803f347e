#include "platform/safe_path.h"

#include "platform/host.h"

namespace tavlok {
namespace {

// The GBK character rule of the text search (a lead byte 0x81..0xFE takes a following trail byte), kept
// here because this layer sits below it.
bool StartsTwoByteChar(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size()) return false;
    auto lead = static_cast<unsigned char>(text[i]);
    auto trail = static_cast<unsigned char>(text[i + 1]);
    return lead >= 0x81 && lead <= 0xFE && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE));
}

bool AppendComponent(Text& path, std::string_view component) {
    if (!IsSafePathComponent(component)) return false;
    path += host::kPathSeparator;
    path += component;
    return true;
}

Text RootWithoutClosingSeparator(std::string_view root) {
    if (root.size() > 1 && root.back() == host::kPathSeparatorChar) root.remove_suffix(1);
    if (root == host::kPathSeparator) return Text();  // the file system's root: components follow its "/"
    return Text(root);
}

}  // namespace

bool IsSafePathComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (StartsTwoByteChar(name, i)) {
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(name[i]);
        // A control character (a line end, a tab, DEL) is no part of a name anyone means: in a folder name it
        // splits a log line or a listing in two, and a line end can make one name read as two.
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

Text SafeJoin(std::string_view root, std::initializer_list<std::string_view> components) {
    if (root.empty()) return Text();
    Text path = RootWithoutClosingSeparator(root);
    for (std::string_view component : components)
        if (!AppendComponent(path, component)) return Text();
    return path;
}

Text SafeJoinPath(std::string_view root, std::string_view relative) {
    if (root.empty()) return Text();
    Text path = RootWithoutClosingSeparator(root);
    // "/" never occurs inside a two-byte GBK character (trail bytes start at 0x40), so a plain split is safe.
    std::size_t from = 0;
    for (;;) {
        std::size_t slash = relative.find('/', from);
        std::string_view part = relative.substr(from, slash == std::string_view::npos ? slash : slash - from);
        if (!AppendComponent(path, part)) return Text();
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    return path;
}

}  // namespace tavlok
