#include "launch/version_files.h"

#include <algorithm>

#include "data/gbk_search.h"
#include "data/script_json.h"
#include "data/text_codecs.h"
#include "launch/text_ops.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/host.h"

namespace tavlok {
namespace {

constexpr std::string_view kIdeographicSpace = "\xA1\xA1";

// Without leading and trailing blanks: ASCII spaces and ideographic spaces (whole GBK characters only).
Text TrimBlanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // just after the last character that is not a blank
    bool leading = true;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = gbk::CharLength(text, i);
        bool blank = text[i] == ' ' || text.substr(i, length) == kIdeographicSpace;
        if (!blank) {
            if (leading) begin = i;
            leading = false;
            end = i + length;
        }
        i += length;
    }
    return leading ? Text() : Text(text.substr(begin, end - begin));
}

// The text items of an "arguments.game" list; when it has none, the values of its conditional items. Such a
// value is a list (its first text is taken) or, in newer files, one text (taken whole).
std::vector<Text> GameArgumentItems(const ScriptJson& json, std::string_view list) {
    int count = json.GetCount(list);
    std::vector<Text> items;
    for (int k = 0; k < count; ++k) {
        Text path = Text(list) + "[" + std::to_string(k) + "]";
        if (json.GetType(path) == ScriptTypeString) items.push_back(json.GetText(path));
    }
    if (!items.empty()) return items;
    for (int k = 0; k < count; ++k) {
        Text value = Text(list) + "[" + std::to_string(k) + "].value";
        if (json.GetType(value) == ScriptTypeString)
            items.push_back(json.GetText(value));
        else if (json.GetType(value + "[0]") == ScriptTypeString)
            items.push_back(json.GetText(value + "[0]"));
    }
    return items;
}

Text Join(const std::vector<Text>& items) {
    Text joined;
    for (const auto& item : items) {
        if (!joined.empty()) joined += ' ';
        joined += item;
    }
    return joined;
}

}  // namespace

Text VersionFilePath(std::string_view gameDir, std::string_view id) {
    if (!IsSafePathComponent(id)) return Text();
    Text path(gameDir);
    if (!path.empty() && !path.ends_with(host::kPathSeparator)) path += host::kPathSeparator;
    path += "versions";
    path += host::kPathSeparator;
    path += id;
    path += host::kPathSeparator;
    path += id;
    path += ".json";
    return path;
}

Text ReadVersionFile(std::string_view gameDir, std::string_view id) {
    Text path = VersionFilePath(gameDir, id);
    if (path.empty()) {
        ReportProblem("版本名称不能用作文件夹名，已跳过：" + Text(id));
        return Text();
    }
    auto bytes = fs::ReadWholeFile(path);
    if (!bytes) return Text();
    return Utf8ToGbk(*bytes);
}

void ListVersionChain(std::string_view gameDir, std::string_view version, std::vector<Text>& chain) {
    if (!IsSafePathComponent(version)) {
        ReportProblem("版本名称不能用作文件夹名，已跳过：" + Text(version));
        return;
    }
    const auto first = static_cast<std::ptrdiff_t>(chain.size());
    chain.emplace_back(version);
    ScriptJson json;
    json.Parse(ReadVersionFile(gameDir, version));
    while (json.Exists("inheritsFrom")) {
        Text parent = json.GetText("inheritsFrom");
        if (parent.empty()) break;
        if (std::find(chain.begin() + first, chain.end(), parent) != chain.end()) {
            ReportProblem("版本 " + Text(version) + " 的继承关系有循环，到 " + parent + " 为止");
            break;
        }
        if (!IsSafePathComponent(parent)) {
            ReportProblem("版本名称不能用作文件夹名，已跳过：" + parent);
            break;
        }
        if (static_cast<std::ptrdiff_t>(chain.size()) - first >= kMaxVersionChainLength) {
            ReportProblem("版本 " + Text(version) + " 的继承层数超过 " + std::to_string(kMaxVersionChainLength) +
                          "，到 " + chain.back() + " 为止");
            break;
        }
        chain.push_back(parent);
        json.Parse(ReadVersionFile(gameDir, parent));
    }
}

Text BuildGameArgumentTemplate(std::string_view gameDir, std::string_view version) {
    std::vector<Text> chain;
    ListVersionChain(gameDir, version, chain);
    Text acc;
    for (const auto& id : chain) {
        ScriptJson json;
        json.Parse(ReadVersionFile(gameDir, id));

        // The patches layout ends the walk: its own arguments complete whatever the chain gave so far.
        if (!json.GetText("root").empty()) {
            int count = json.GetCount("patches[0].arguments.game");
            if (count == 0) return json.GetText("patches[0].minecraftArguments");
            bool separated = acc.empty() || acc.ends_with(' ');
            for (int k = 0; k < count; ++k) {
                Text item = json.GetText("patches[0].arguments.game[" + std::to_string(k) + "]");
                if (item == "[object Object]") continue;
                if (!separated) acc += ' ';
                separated = true;
                acc += item;
                if (k != count - 1) acc += ' ';
            }
            return acc;
        }

        Text legacy = json.GetText("minecraftArguments");
        if (!legacy.empty() && FindSubtext(acc, legacy) == -1) acc += " " + legacy;
        Text modern = Join(GameArgumentItems(json, "arguments.game"));
        if (!modern.empty() && FindSubtext(acc, modern) == -1) acc += " " + modern;
    }
    return TrimBlanks(acc);
}

}  // namespace tavlok
