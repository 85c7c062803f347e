#include "launch/version_files.h"

#include <algorithm>

#include "data/gbk_search.h"
#include "data/json_document.h"
#include "data/text_codecs.h"
#include "launch/text_ops.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/host.h"

namespace tavlok {
namespace {

// The version file of `id` read into a document; a missing or broken file reads as an empty one, in which
// every member is absent.
JsonDocument ParsedVersionFile(std::string_view gameDir, std::string_view id) {
    JsonDocument doc;
    doc.Parse(ReadVersionFile(gameDir, id), true);
    return doc;
}

bool IsPresent(const JsonDocument& doc, std::string_view path) {
    int32_t type = doc.GetType(path);
    return type != -1 && type != JsonTypeNull;
}

// A member as text, the way a script would print it: a string as it is, a number or boolean in its written
// form, an object as "[object Object]", a list as its items joined by ","; "" when absent or null.
Text TextOf(const JsonDocument& doc, std::string_view path) {
    switch (doc.GetType(path)) {
        case JsonTypeString: return doc.GetText(path);
        case JsonTypeObject: return "[object Object]";
        case JsonTypeArray: {
            Text joined;
            for (int32_t k = 0; k < doc.GetCount(path); ++k) {
                if (k) joined += ',';
                joined += TextOf(doc, Text(path) + "[" + std::to_string(k) + "]");
            }
            return joined;
        }
        case JsonTypeNull:
        case -1: return {};
        default: return doc.GetValueText(path);
    }
}

// The text items of an "arguments.game" list; when it has none, the values of its conditional items. Such a
// value is a list (its first text is taken) or, in newer files, one text (taken whole).
std::vector<Text> GameArgumentItems(const JsonDocument& json, std::string_view list) {
    int count = json.GetType(list) == JsonTypeArray ? json.GetCount(list) : 0;
    std::vector<Text> items;
    for (int k = 0; k < count; ++k) {
        Text path = Text(list) + "[" + std::to_string(k) + "]";
        if (json.GetType(path) == JsonTypeString) items.push_back(json.GetText(path));
    }
    if (!items.empty()) return items;
    for (int k = 0; k < count; ++k) {
        Text value = Text(list) + "[" + std::to_string(k) + "].value";
        if (json.GetType(value) == JsonTypeString)
            items.push_back(json.GetText(value));
        else if (json.GetType(value + "[0]") == JsonTypeString)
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
    auto bytes = fs::ReadRegularFile(path, kVersionFileSizeLimit);
    if (!bytes) {
        if (fs::Exists(path))
            ReportProblem("版本文件无法读取（不是普通文件、没有权限或超过 " + std::to_string(kVersionFileSizeLimit >> 20) +
                          " MiB），按不存在处理：" + path);
        return Text();
    }
    return Utf8ToGbk(*bytes);
}

void ListVersionChain(std::string_view gameDir, std::string_view version, std::vector<Text>& chain) {
    if (!IsSafePathComponent(version)) {
        ReportProblem("版本名称不能用作文件夹名，已跳过：" + Text(version));
        return;
    }
    const auto first = static_cast<std::ptrdiff_t>(chain.size());
    chain.emplace_back(version);
    JsonDocument json = ParsedVersionFile(gameDir, version);
    while (IsPresent(json, "inheritsFrom")) {
        Text parent = TextOf(json, "inheritsFrom");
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
        json = ParsedVersionFile(gameDir, parent);
    }
}

Text BuildGameArgumentTemplate(std::string_view gameDir, std::string_view version) {
    std::vector<Text> chain;
    ListVersionChain(gameDir, version, chain);
    Text acc;
    for (const auto& id : chain) {
        const JsonDocument json = ParsedVersionFile(gameDir, id);

        // The patches layout ends the walk: its own arguments complete whatever the chain gave so far.
        if (!TextOf(json, "root").empty()) {
            int count = json.GetType("patches[0].arguments.game") == JsonTypeArray
                            ? json.GetCount("patches[0].arguments.game")
                            : 0;
            if (count == 0) return TextOf(json, "patches[0].minecraftArguments");
            bool separated = acc.empty() || acc.ends_with(' ');
            for (int k = 0; k < count; ++k) {
                Text item = TextOf(json, "patches[0].arguments.game[" + std::to_string(k) + "]");
                if (item == "[object Object]") continue;
                if (!separated) acc += ' ';
                separated = true;
                acc += item;
                if (k != count - 1) acc += ' ';
            }
            return acc;
        }

        Text legacy = TextOf(json, "minecraftArguments");
        if (!legacy.empty() && FindSubtext(acc, legacy) == -1) acc += " " + legacy;
        Text modern = Join(GameArgumentItems(json, "arguments.game"));
        if (!modern.empty() && FindSubtext(acc, modern) == -1) acc += " " + modern;
    }
    return Text(gbk::TrimBlanks(acc));
}

}  // namespace tavlok
