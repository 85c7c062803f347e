#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text.h"

// Content for a launcher's home page from outside services: the slideshows of a community site's portal
// and forum pages, a news feed from a relay, and random background pictures. None of these services is
// ours, so where they are is configuration, and without it no request is made at all.
//
// Every request is bounded (the transport's time-outs, a size cap per answer) and only http and https are
// spoken. Scraped links are made absolute and handed out, never followed; pictures are handed out as the
// bytes that came, decoded nowhere here. A non-2xx answer counts as no answer.
namespace tavlok {

struct SlideItem {
    Text image;  // the picture's address, as the page gives it
    Text link;   // where the slide points, made absolute
    Text title;
};

// What one scrape (a slideshow, the news feed) hands out at most, whatever the page holds. A page that repeats
// a start marker without its end makes every piece run on to the one end marker that follows, and without
// these the pieces alone would take memory in the square of the page's size.
// - A piece (a link, a title, a picture's address, a field of an entry) is cut to this many bytes, at a
//   character boundary: no real one comes near it.
inline constexpr std::size_t kMaxScrapedPieceBytes = 4096;
// - Slides or entries, and the pieces of one list: the rest are left out.
inline constexpr int kMaxScrapedItems = 1000;
// - The bytes of all the texts one scrape hands out, and of one list of pieces: the items that would go past
//   it are left out.
inline constexpr std::size_t kMaxScrapeBytes = std::size_t{1} << 20;

struct NewsItem {
    Text title;
    Text classify;
    Text time;
    Text link;
};

// Where the community services are. Hosts are names with an optional ":port"; an empty one means the
// service is not used, and the operations that need it give their failure result without a request.
struct CommunityHosts {
    // The community site's www host: its pages are https://<siteHost>/portal.php and /forum.php, and
    // https://<siteHost>/ is the base that relative links are joined to.
    Text siteHost;
    // The site's domain name; a forum link that holds it is taken as absolute already.
    Text siteDomain;
    // The full address of the news relay, which answers a JSON array of {title, classify, time, link}.
    Text newsRelayUrl;
    // The random-picture services A to E (kinds 0 and 3: A over http; 1: B, 2: C and 4: D over https;
    // 5: E over http).
    Text pictureHostA, pictureHostB, pictureHostC, pictureHostD, pictureHostE;
    // Caps on what is taken in: a page, the relay's answer, a picture, and the first answer of a picture
    // service (a redirect, whose body is dropped). A longer answer counts as none.
    std::uint64_t maxPageBytes = std::uint64_t{4} << 20;
    std::uint64_t maxFeedBytes = std::uint64_t{256} << 10;
    std::uint64_t maxPictureBytes = std::uint64_t{32} << 20;
    std::uint64_t maxRedirectBytes = std::uint64_t{1} << 20;
};

// UTF-8 bytes to GBK text; "" for no bytes. The one conversion of Utf8ToGbk: a leading byte-order mark is
// dropped, a bad sequence or a character GBK cannot hold becomes '?', and the text ends at a NUL.
Text Utf8BytesToGbk(std::string_view bytes);

// Every piece of `text` between a `start` marker and the next `end` marker after it, into `list` (emptied
// first). The search for the next start marker begins just after the previous start marker. Each piece is
// taken when it is shorter than `maxLength` (any length when not given), cut to kMaxScrapedPieceBytes, and
// stored as `prefix`, [the start marker,] the piece, [the end marker,] `suffix`. The list ends at
// kMaxScrapedItems items, or before the item that would take it past kMaxScrapeBytes. `startPosition`
// (1-based; below 1: the first byte) is where the first search begins. Markers are matched ignoring A-Z case
// when asked; an empty marker finds nothing. The window's pending events are handled after each piece.
// Returns the list's count.
int TextsBetween(std::string_view text, std::string_view start, std::string_view end, std::vector<Text>& list,
                 bool ignoreCase = false, std::optional<int> maxLength = std::nullopt, std::string_view prefix = {},
                 std::string_view suffix = {}, bool includeStart = false, bool includeEnd = false,
                 int startPosition = 0);

// The script engine's encodeURI of a GBK text: every character outside A-Z a-z 0-9 - _ . ! ~ * ' ( ) ;
// / ? : @ & = + $ , # becomes the percent escapes of its UTF-8 bytes, "%" itself included (so "%20"
// becomes "%2520"). "" when the engine fails.
Text EncodeUri(std::string_view text);

// The same escaping applied to raw bytes (a Location header as it came), so that characters with no GBK
// form keep their own bytes instead of turning into '?'.
Text EncodeUriBytes(std::string_view bytes);

}  // namespace tavlok
