#include "launch/community.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "data/gbk_search.h"
#include "data/regex_object.h"
#include "data/script_host.h"
#include "data/script_json.h"
#include "data/text_codecs.h"
#include "launch/folder_ops.h"
#include "launch/launch_core.h"
#include "launch/text_ops.h"
#include "system/http_request.h"
#include "system/utilities.h"

namespace tavlok {
namespace {

constexpr std::string_view kPortalPath = "portal.php";
constexpr std::string_view kForumPath = "forum.php";

// The portal page's slideshow and one slide in it, as the site writes them (two blanks before "title" and
// before "target").
constexpr std::string_view kPortalStart =
    "<div id=\"slideshow_3\" class=\"slideshow\" style=\"overflow: hidden;\"><div class=\"slideshow_item\">";
constexpr std::string_view kPortalEnd = "</div></div></div></div></div></div></div>";
constexpr std::string_view kPortalSlide =
    "<div class=#引号image#引号><a href=#引号(.*?)#引号  title=#引号(.*?)#引号  target=#引号_blank#引号><img "
    "src=#引号(.*?)#引号 alt=#引号";

// The forum page's slideshow runs up to the script that starts it.
constexpr std::string_view kForumStart = "<div class=\"slideshow\">";
constexpr std::string_view kForumEnd = "<script type=\"text/javascript\">\r\nrunslideshow();";
constexpr std::string_view kClosingDiv = "</div>";
// What is cut from the slideshow with its last "</div>": the 8 bytes before it, the list's own close.
constexpr size_t kClosingCut = 8;
constexpr std::string_view kLinkStart = "<a href=\"";
constexpr std::string_view kLinkEnd = "\" target=\"";
constexpr std::string_view kImageStart = "<img src=\"";
constexpr std::string_view kImageEndWidth = "\" width=\"";
constexpr std::string_view kImageEndHeight = "\" height=\"";
constexpr std::string_view kTitleStart = "<span class=\"title\">";
constexpr std::string_view kTitleEnd = "</span>";

enum class PictureHost { A, B, C, D, E };

struct PictureService {
    PictureHost host;
    bool secure;
    std::string_view pathAndQuery;
};

constexpr std::array<PictureService, 6> kPictureServices = {{
    {PictureHost::A, false, "/api/random.php"},
    {PictureHost::B, true, "/random?return=json"},
    {PictureHost::C, true, "/api/pictures/random/?key=BingEverydayWallpaperPicture"},
    {PictureHost::A, false, "/api/random.php"},
    {PictureHost::D, true, "/api/api.php"},
    {PictureHost::E, false, "/acg/img.php"},
}};

const Text& HostOf(const CommunityHosts& hosts, PictureHost host) {
    switch (host) {
        case PictureHost::A:
            return hosts.pictureHostA;
        case PictureHost::B:
            return hosts.pictureHostB;
        case PictureHost::C:
            return hosts.pictureHostC;
        case PictureHost::D:
            return hosts.pictureHostD;
        case PictureHost::E:
            break;
    }
    return hosts.pictureHostE;
}

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
    return true;
}

bool Contains(std::string_view text, std::string_view part) { return gbk::Find(text, part) != gbk::npos; }

// ---- Bounds of a scrape -----------------------------------------------------------------------------------

// `piece` cut to kMaxScrapedPieceBytes, never inside a two-byte character.
Text Cut(std::string_view piece) {
    if (piece.size() <= kMaxScrapedPieceBytes) return Text(piece);
    size_t end = 0;
    while (end + gbk::CharLength(piece, end) <= kMaxScrapedPieceBytes) end += gbk::CharLength(piece, end);
    return Text(piece.substr(0, end));
}

size_t SizeOf(const SlideItem& slide) { return slide.image.size() + slide.link.size() + slide.title.size(); }
size_t SizeOf(const NewsItem& entry) {
    return entry.title.size() + entry.classify.size() + entry.time.size() + entry.link.size();
}

// Adds `item` to what a scrape hands out unless that would take it past kMaxScrapeBytes (`total` counts what
// it holds); false when the item was left out, and with it every one after it.
template <class Item>
bool Keep(std::vector<Item>& items, Item&& item, size_t& total) {
    const size_t size = SizeOf(item);
    if (size > kMaxScrapeBytes - total) return false;
    total += size;
    items.push_back(std::move(item));
    return true;
}

// ---- Answers ---------------------------------------------------------------------------------------------

struct Answer {
    bool complete = false;
    int status = 0;
    Text headers;  // the raw header block, status line first
    Bytes body;
};

int StatusOf(std::string_view headers) {
    const size_t blank = headers.find(' ');
    if (blank == std::string_view::npos || blank + 4 > headers.size()) return 0;
    int status = 0;
    std::from_chars(headers.data() + blank + 1, headers.data() + blank + 4, status);
    return status;
}

// The value of the first header line named `name` (in any case), without blanks or tabs around it; nullopt
// when no line names it. A name only counts at the start of a line, so "Content-Location:" does not pass for
// "Location:".
std::optional<std::string_view> HeaderValue(std::string_view headers, std::string_view name) {
    size_t at = headers.find("\r\n");  // past the status line
    while (at != std::string_view::npos && at + 2 < headers.size()) {
        at += 2;
        const size_t end = std::min(headers.find("\r\n", at), headers.size());
        std::string_view line = headers.substr(at, end - at);
        if (line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name)) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            return value;
        }
        at = end;
    }
    return std::nullopt;
}

// One GET, its answer held to `cap` bytes; a request that got no whole answer is not complete.
Answer Get(const Text& url, std::uint64_t cap, const std::stop_token& stop, bool noRedirect = false) {
    HttpRequestOptions options;
    options.url = url;
    options.noRedirect = noRedirect;
    options.maxBodyBytes = cap;
    options.stop = stop;
    HttpResult result;
    HttpRequest(options, result);
    Answer answer;
    // The cap is looked at again: the HP-Socket road, when the library is there, has only its own.
    if (result.responseHeaders.empty() || result.body.size() > cap) return answer;
    answer.complete = true;
    answer.status = StatusOf(result.responseHeaders);
    answer.headers = std::move(result.responseHeaders);
    answer.body = std::move(result.body);
    return answer;
}

bool IsSuccess(const Answer& answer) { return answer.complete && answer.status >= 200 && answer.status < 300; }

// A page or the relay's answer as GBK text; "" when none came, or an error page came instead.
Text GetText(const Text& url, std::uint64_t cap, const std::stop_token& stop) {
    Answer answer = Get(url, cap, stop);
    return IsSuccess(answer) ? Utf8BytesToGbk(answer.body) : Text();
}

Text SiteBase(const CommunityHosts& hosts) { return "https://" + hosts.siteHost + "/"; }

// A scraped link made absolute against the site: one that holds `siteName` or names its own http(s)
// address stays as it is; any other is joined to the site's base address (a leading "/" not doubled).
Text AbsoluteLink(std::string_view link, std::string_view siteName, const CommunityHosts& hosts) {
    if (Contains(link, siteName) || StartsWithNoCase(link, "http://") || StartsWithNoCase(link, "https://"))
        return Text(link);
    if (link.starts_with('/')) link.remove_prefix(1);
    return SiteBase(hosts) + Text(link);
}

// The scheme of a URL reference ("http" in "http://x"), "" for a relative reference.
std::string_view SchemeOf(std::string_view reference) {
    for (size_t i = 0; i < reference.size(); ++i) {
        const char c = reference[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter) continue;
        if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
        return c == ':' && i > 0 ? reference.substr(0, i) : std::string_view();
    }
    return {};
}

// Where a redirect of the service at `origin` + `pathAndQuery` leads: an http or https address as it
// stands, a relative one joined to the service's address; nullopt for any other scheme (file:, ftp:, ...),
// which is never asked for.
std::optional<Text> RedirectTarget(std::string_view location, std::string_view origin, bool secure,
                                   std::string_view pathAndQuery) {
    const std::string_view scheme = SchemeOf(location);
    if (!scheme.empty()) {
        if (StartsWithNoCase(scheme, "http") &&
            (scheme.size() == 4 || (scheme.size() == 5 && LowerAscii(scheme[4]) == 's')))
            return Text(location);
        return std::nullopt;
    }
    if (location.starts_with("//")) return Text(secure ? "https:" : "http:") + Text(location);
    if (location.starts_with('/')) return Text(origin) + Text(location);
    std::string_view path = pathAndQuery.substr(0, pathAndQuery.find('?'));
    if (location.starts_with('?')) return Text(origin) + Text(path) + Text(location);
    path = path.substr(0, path.rfind('/') + 1);
    return Text(origin) + Text(path) + Text(location);
}

}  // namespace

Text Utf8BytesToGbk(std::string_view bytes) { return bytes.empty() ? Text() : Utf8ToGbk(bytes); }

int TextsBetween(std::string_view text, std::string_view start, std::string_view end, std::vector<Text>& list,
                 bool ignoreCase, std::optional<int> maxLength, std::string_view prefix, std::string_view suffix,
                 bool includeStart, bool includeEnd, int startPosition) {
    list.clear();
    if (start.empty() || end.empty()) return 0;
    size_t from = startPosition > 1 ? static_cast<size_t>(startPosition) - 1 : 0;
    size_t total = 0;
    // The end marker found for one piece is the end of every later piece that starts before it (the search
    // counts characters from the start of the text, wherever it begins), so a page that repeats the start
    // marker costs one search for the end, not one per start marker.
    size_t endAt = gbk::npos;
    while (from <= text.size() && list.size() < static_cast<size_t>(kMaxScrapedItems)) {
        const size_t startAt = gbk::Find(text, start, from, ignoreCase);
        if (startAt == gbk::npos) break;
        const size_t pieceAt = startAt + start.size();
        if (endAt == gbk::npos || endAt < pieceAt) endAt = gbk::Find(text, end, pieceAt, ignoreCase);
        if (endAt == gbk::npos) break;
        const std::string_view piece = text.substr(pieceAt, endAt - pieceAt);
        if (!maxLength || static_cast<std::int64_t>(piece.size()) < *maxLength) {
            Text item(prefix);
            if (includeStart) item += text.substr(startAt, start.size());
            item += Cut(piece);
            if (includeEnd) item += text.substr(endAt, end.size());
            item += suffix;
            if (item.size() > kMaxScrapeBytes - total) break;
            total += item.size();
            list.push_back(std::move(item));
        }
        for (int i = 0; i < 3; ++i) ProcessPendingEvents();
        from = pieceAt;
    }
    return static_cast<int>(list.size());
}

Text EncodeUri(std::string_view text) {
    ScriptHost host;
    return host.Run("encodeURI", Text(text));
}

Text EncodeUriBytes(std::string_view bytes) { return PercentEncode(bytes, "-_.!~*'();/?:@&=+$,#"); }

int LaunchCore::FetchPortalSlides(std::vector<SlideItem>& slides, std::stop_token stop) const {
    const CommunityHosts& hosts = environment_.community;
    if (hosts.siteHost.empty()) return 0;
    const Text page = GetText(SiteBase(hosts) + Text(kPortalPath), hosts.maxPageBytes, stop);
    const Text show = TextBetween(page, kPortalStart, kPortalEnd);
    if (show.empty()) return 0;
    RegexObject regex;
    if (!regex.Execute(kPortalSlide, show, false, false, true, true)) return 0;
    const int count = std::min(regex.GetMatchCount(), kMaxScrapedItems);
    if (count <= 0) return 0;
    std::vector<SlideItem> found;
    size_t total = 0;
    for (int i = 1; i <= count; ++i) {
        SlideItem slide;
        slide.link = AbsoluteLink(Cut(regex.GetSubMatch(i, 1)), hosts.siteHost, hosts);
        slide.title = Cut(regex.GetSubMatch(i, 2));
        slide.image = Cut(regex.GetSubMatch(i, 3));
        if (!Keep(found, std::move(slide), total)) break;
    }
    slides = std::move(found);
    return static_cast<int>(slides.size());
}

int LaunchCore::FetchNewsFeed(std::vector<NewsItem>& news, std::stop_token stop) const {
    const CommunityHosts& hosts = environment_.community;
    if (hosts.newsRelayUrl.empty()) return -1;
    const Text text = GetText(hosts.newsRelayUrl, hosts.maxFeedBytes, stop);
    ScriptJson json;
    // Only an array is a feed: an object is the relay's error answer, not a list of untitled entries.
    if (text.empty() || !json.Parse(text) || json.GetType("") != ScriptTypeArray) return -1;
    // Each entry is four calls into the script engine: a feed of a hundred thousand empty objects would hold
    // the caller for seconds.
    const int count = std::min(json.GetCount(""), kMaxScrapedItems);
    std::vector<NewsItem> entries;
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const Text at = "[" + std::to_string(i) + "].";
        NewsItem entry;
        entry.title = Cut(json.GetText(at + "title"));
        entry.classify = Cut(json.GetText(at + "classify"));
        entry.time = Cut(json.GetText(at + "time"));
        entry.link = Cut(json.GetText(at + "link"));
        if (!Keep(entries, std::move(entry), total)) break;
    }
    news = std::move(entries);
    return static_cast<int>(news.size());
}

int LaunchCore::FetchForumSlides(std::vector<SlideItem>& slides, std::stop_token stop) const {
    const CommunityHosts& hosts = environment_.community;
    Text show;
    if (!hosts.siteHost.empty()) {
        const Text page = GetText(SiteBase(hosts) + Text(kForumPath), hosts.maxPageBytes, stop);
        show = TextBetween(page, kForumStart, kForumEnd);
        const size_t lastDiv = gbk::FindLast(show, kClosingDiv, gbk::npos, true);
        show.resize(lastDiv == gbk::npos || lastDiv <= kClosingCut ? 0 : lastDiv - kClosingCut);
    }
    std::vector<Text> links, images, titles;
    TextsBetween(show, kLinkStart, kLinkEnd, links);
    if (TextsBetween(show, kImageStart, kImageEndWidth, images) == 0)
        TextsBetween(show, kImageStart, kImageEndHeight, images);
    TextsBetween(show, kTitleStart, kTitleEnd, titles);

    // Each list is bounded on its own; the slides made of them are bounded again as one.
    std::vector<SlideItem> found;
    size_t total = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        SlideItem slide;
        slide.link = AbsoluteLink(links[i], hosts.siteDomain.empty() ? hosts.siteHost : hosts.siteDomain, hosts);
        if (i < images.size()) slide.image = std::move(images[i]);
        if (i < titles.size()) slide.title = std::move(titles[i]);
        if (!Keep(found, std::move(slide), total)) break;
    }
    slides = std::move(found);
    return static_cast<int>(slides.size());
}

Bytes LaunchCore::FetchRandomPicture(int kind, std::stop_token stop) const {
    if (kind < 0 || kind >= static_cast<int>(kPictureServices.size())) return {};
    const CommunityHosts& hosts = environment_.community;
    const PictureService& service = kPictureServices[static_cast<size_t>(kind)];
    const Text& host = HostOf(hosts, service.host);
    if (host.empty()) return {};

    const Text origin = Text(service.secure ? "https://" : "http://") + host;
    // The service answers with a redirect to the picture; its body says nothing we need.
    const Answer first = Get(origin + Text(service.pathAndQuery), hosts.maxRedirectBytes, stop, true);
    if (!first.complete) return {};
    const std::optional<std::string_view> location = HeaderValue(first.headers, "Location");
    if (!location || location->empty()) return {};
    // Escaped from the header's own bytes: through GBK, a character it cannot hold would turn into a '?'
    // and start a query.
    const std::optional<Text> target =
        RedirectTarget(EncodeUriBytes(*location), origin, service.secure, service.pathAndQuery);
    if (!target) return {};

    Answer picture = Get(*target, hosts.maxPictureBytes, stop);
    if (!IsSuccess(picture)) return {};
    // A page in place of the picture (a notice, a block page) is no picture.
    const std::optional<std::string_view> type = HeaderValue(picture.headers, "Content-Type");
    if (type && StartsWithNoCase(*type, "text/")) return {};
    return std::move(picture.body);
}

}  // namespace tavlok
