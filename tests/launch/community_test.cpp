/*
 * Tests the LaunchCore community fetchers against local HTTP and HTTPS servers that send scripted
 * replies and record every request target. The fetchers cover portal and forum slide scraping, the
 * news feed and random pictures. The tests also cover the text helpers these rest on: EncodeUri,
 * Utf8BytesToGbk and TextsBetween. The Community fixture points each CommunityHosts entry at one
 * of its servers, and Core() builds a fresh LaunchCore from hosts_, so a test that changes hosts_
 * must do so before calling Core(). Checks cover the return values, what each fetcher leaves in
 * the list on bad answers, and the caps on item count, piece bytes and total bytes. They also
 * cover stop tokens and which requests reached which server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>

#include "data/text_codecs.h"
#include "launch/launch_core.h"
#include "platform/pending_events.h"
#include "support/gbk_assert.h"
#include "support/loopback_server.h"

namespace tavlok {
namespace {

using test::Utf8;

// A scripted answer; the defaults give an empty 200 HTML page in UTF-8.
struct Reply {
    Reply(int status = 200, std::string body = {}, std::string contentType = "text/html; charset=utf-8",
          std::string location = {})
        : status(status), body(std::move(body)), contentType(std::move(contentType)), location(std::move(location)) {}

    int status;
    std::string body;
    std::string contentType;
    std::string location;  // sent when not empty
};

// A loopback server answering each path with the reply set for it (404 otherwise) and counting what was
// asked, by the raw request target.
class ScriptedServer {
public:
    explicit ScriptedServer(test::LoopbackServer::Security security = test::LoopbackServer::Security::Plain)
        : server_(security) {
        // Every GET is recorded by its raw target before the lookup, query included, so paths with
        // no reply count too. The lookup uses the path alone, so a reply set for "/random" answers
        // "/random?return=json".
        server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // Handlers run on the server's threads while the test thread calls Serve and Targets.
            std::lock_guard lock(mutex_);
            targets_.push_back(request.target);
            auto found = replies_.find(request.path);
            if (found == replies_.end()) {
                response.status = 404;
                return;
            }
            response.status = found->second.status;
            // Only a non-empty location sends the header, so a redirect without any Location can
            // be served.
            if (!found->second.location.empty()) response.set_header("Location", found->second.location);
            response.set_content(found->second.body, found->second.contentType.c_str());
        });
        server_.Start();
    }

    void Serve(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        // Setting a path again replaces its reply, so one test can serve several answers in turn.
        replies_[path] = std::move(reply);
    }
    // Returns a copy taken under the lock, never the live list.
    std::vector<std::string> Targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    // "127.0.0.1:<port>"
    std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    std::string Url(std::string_view path) const { return server_.Url(path); }

private:
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<std::string> targets_;
    test::LoopbackServer server_;  // last: stops before what its handlers use goes
};

class Community : public ::testing::Test {
protected:
    // Each service points at one test server: the news relay by full URL, the site and picture
    // hosts by host and port. Picture hosts A and E share the plain server, and B, C and D share
    // the TLS one.
    Community() {
        hosts_.siteHost = site_.Host();
        hosts_.siteDomain = "127.0.0.1";
        hosts_.newsRelayUrl = relay_.Url("/news/latest.json");
        hosts_.pictureHostA = plainPictures_.Host();
        hosts_.pictureHostE = plainPictures_.Host();
        hosts_.pictureHostB = securePictures_.Host();
        hosts_.pictureHostC = securePictures_.Host();
        hosts_.pictureHostD = securePictures_.Host();
    }

    // Changes made to hosts_ take effect from the next Core() call, since each call builds a new
    // core.
    LaunchCore Core() const {
        LaunchCoreEnvironment environment;
        environment.community = hosts_;
        return LaunchCore(environment);
    }

    // Relative slide links are joined onto this root, including its trailing slash.
    std::string Base() const { return "https://" + site_.Host() + "/"; }

    test::TestTransport transport_;  // trusts the test authority of the https servers
    CommunityHosts hosts_;
    ScriptedServer site_{test::LoopbackServer::Security::TrustedTls};
    ScriptedServer relay_;
    ScriptedServer plainPictures_;
    ScriptedServer securePictures_{test::LoopbackServer::Security::TrustedTls};
    ScriptedServer cdn_;
};

// The portal's slideshow block as the site writes it (UTF-8, two blanks before "title" and "target").
std::string PortalPage(const std::string& secondLinkHost) {
    return Utf8(
               u8R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>门户</title></head><body>
<div id="portal_block_3" class="block move-span"><div id="portal_block_3_content" class="dxb_bc"><div class="module cl slidebox">)"
               u8R"(<div id="slideshow_3" class="slideshow" style="overflow: hidden;"><div class="slideshow_item">)"
               u8R"(<div class="image"><a href="forum.php?mod=viewthread&amp;tid=101"  title="服务器开服公告"  target="_blank">)"
               u8R"(<img src="data/attachment/block/aa/one.jpg" alt="服务器开服公告" width="660" height="230" /></a></div>)"
               u8R"(<div class="title"><a href="forum.php?mod=viewthread&amp;tid=101"  title="x"  target="_blank">服务器开服公告</a></div></div>)"
               u8R"(<div class="slideshow_item"><div class="image"><a href="https://)") +
           secondLinkHost +
           Utf8(
               u8R"(/thread-202-1-1.html"  title="Mod 推荐"  target="_blank">)"
               u8R"(<IMG SRC="https://img.example.net/two.png" alt="Mod 推荐" width="660" height="230" /></a></div></div>)"
               u8R"(</div></div></div></div></div></div></div>
<div id="ft">footer</div></body></html>)");
}

TEST_F(Community, PortalSlides) {
    site_.Serve("/portal.php", {200, PortalPage(site_.Host())});
    std::vector<SlideItem> slides{{"old", "old", "old"}};
    // The old entry is replaced, and the returned count matches the list.
    ASSERT_EQ(2, Core().FetchPortalSlides(slides));
    ASSERT_EQ(2u, slides.size());
    // Relative links are joined onto Base(), and "&amp;" is kept as written.
    EXPECT_GBK_EQ(Base() + "forum.php?mod=viewthread&amp;tid=101", slides[0].link);
    EXPECT_GBK_EQ("服务器开服公告", slides[0].title);
    EXPECT_GBK_EQ("data/attachment/block/aa/one.jpg", slides[0].image);  // handed out, not fetched
    EXPECT_GBK_EQ("https://" + site_.Host() + "/thread-202-1-1.html", slides[1].link);
    EXPECT_GBK_EQ("Mod 推荐", slides[1].title);
    EXPECT_GBK_EQ("https://img.example.net/two.png", slides[1].image);
    EXPECT_EQ(std::vector<std::string>{"/portal.php"}, site_.Targets());  // no link was followed
}

TEST_F(Community, PortalWithoutItsSlideshowLeavesTheList) {
    const std::vector<SlideItem> before{{"i", "l", "t"}};
    // Cutting at 600 bytes ends the page before its closing markers.
    const std::string withoutEnd = PortalPage(site_.Host()).substr(0, 600);
    for (const Reply& reply : {Reply{200, "<html><body>maintenance</body></html>"}, Reply{200, withoutEnd},
                               Reply{503, PortalPage(site_.Host())}, Reply{200, ""}}) {
        site_.Serve("/portal.php", reply);
        std::vector<SlideItem> slides = before;
        // Each failed fetch returns 0 and keeps the list as it was: no slideshow, a cut page, an
        // error status or an empty body.
        EXPECT_EQ(0, Core().FetchPortalSlides(slides));
        EXPECT_EQ(1u, slides.size());
        EXPECT_EQ("l", slides[0].link);
    }
}

std::string ForumPage(std::string_view slides) {
    // The slideshow sits between the slidebar list opening and the script that calls
    // runslideshow(), each line ended by CRLF. The link after the script lies outside that block
    // and must not become a slide.
    return "<html><body><div id=\"wp\"><div class=\"slideshow\">\r\n<ul class=\"slidebar\">\r\n" + std::string(slides) +
           "</ul>\r\n</div>\r\n</div>\r\n<script type=\"text/javascript\">\r\nrunslideshow();\r\n</script>\r\n"
           "<a href=\"outside.php\" target=\"_blank\">not a slide</a></body></html>";
}

TEST_F(Community, ForumSlides) {
    site_.Serve("/forum.php",
                {200, ForumPage(Utf8(u8"<li><a href=\"forum.php?mod=viewthread&tid=1\" target=\"_blank\"><img "
                                     u8"src=\"data/attachment/forum/1.jpg\" width=\"300\" height=\"200\" /></a>"
                                     u8"<span class=\"title\">第一帖</span></li>\r\n"
                                     u8"<li><a href=\"https://127.0.0.1/thread-2-1-1.html\" target=\"_blank\"><img "
                                     u8"src=\"data/attachment/forum/2.jpg\" width=\"300\" height=\"200\" /></a>"
                                     u8"<span class=\"title\">Second</span></li>\r\n"
                                     u8"<li><a href=\"/forum.php?mod=viewthread&tid=3\" target=\"_blank\"></a>"
                                     u8"<span class=\"title\">Third</span></li>\r\n"))});
    std::vector<SlideItem> slides;
    ASSERT_EQ(3, Core().FetchForumSlides(slides));
    ASSERT_EQ(3u, slides.size());
    EXPECT_GBK_EQ(Base() + "forum.php?mod=viewthread&tid=1", slides[0].link);
    EXPECT_GBK_EQ("data/attachment/forum/1.jpg", slides[0].image);
    EXPECT_GBK_EQ("第一帖", slides[0].title);
    EXPECT_GBK_EQ("https://127.0.0.1/thread-2-1-1.html", slides[1].link);  // holds the domain already
    // A leading slash is not doubled when the link is joined onto Base(). The third item has no
    // picture, so its image is empty.
    EXPECT_GBK_EQ(Base() + "forum.php?mod=viewthread&tid=3", slides[2].link);
    EXPECT_GBK_EQ("", slides[2].image);
    EXPECT_GBK_EQ("Third", slides[2].title);

    // Pictures given with a height alone are found too.
    site_.Serve("/forum.php", {200, ForumPage("<li><a href=\"a.php\" target=\"_blank\"><img src=\"h.jpg\" "
                                              "height=\"200\" /></a></li>\r\n")});
    ASSERT_EQ(1, Core().FetchForumSlides(slides));
    EXPECT_GBK_EQ("h.jpg", slides[0].image);
    EXPECT_GBK_EQ("", slides[0].title);
}

TEST_F(Community, ForumWithoutItsSlideshowEmptiesTheList) {
    // Only an LF comes before runslideshow(), so the CRLF end marker is never found.
    const std::string lfOnly =
        "<div class=\"slideshow\"><a href=\"x\" target=\"_blank\"></div></div>"
        "<script type=\"text/javascript\">\nrunslideshow();";
    // No closing divs come before the script.
    const std::string noDiv =
        "<div class=\"slideshow\"><a href=\"x\" target=\"_blank\">"
        "<script type=\"text/javascript\">\r\nrunslideshow();";
    for (const Reply& reply : {Reply{200, "<html>no markers</html>"}, Reply{200, lfOnly}, Reply{200, noDiv},
                               Reply{404, ForumPage("<li><a href=\"a\" target=\"_blank\"></a></li>")}}) {
        site_.Serve("/forum.php", reply);
        std::vector<SlideItem> slides{{"i", "l", "t"}};
        EXPECT_EQ(0, Core().FetchForumSlides(slides)) << reply.body;
        // Unlike the portal, a failed forum fetch empties the list, and a 404 counts as failed
        // even when its page is valid.
        EXPECT_TRUE(slides.empty());
    }
}

// What one scrape hands out, in bytes.
template <class Item>
size_t TotalOf(const std::vector<Item>& items) {
    size_t total = 0;
    // Sums the bytes of every text field, for comparison with kMaxScrapeBytes.
    for (const Item& item : items) {
        if constexpr (std::is_same_v<Item, SlideItem>)
            total += item.image.size() + item.link.size() + item.title.size();
        else
            total += item.title.size() + item.classify.size() + item.time.size() + item.link.size();
    }
    return total;
}

// The page cap of a default-built CommunityHosts.
const size_t kPageCap = CommunityHosts{}.maxPageBytes;

// Just under the page cap: `marker` again and again, then `tail`.
std::string Repeated(std::string_view marker, std::string_view tail) {
    std::string text;
    text.reserve(kPageCap);
    while (text.size() + marker.size() + tail.size() + 4096 < kPageCap) text += marker;
    return text + std::string(tail);
}

TEST_F(Community, ARepeatedStartMarkerGivesBoundedSlides) {
    // Every link would run from its "<a href" to the one end marker: the pieces alone would take terabytes.
    site_.Serve("/forum.php", {200, ForumPage(Repeated("<a href=\"",
                                                       "x\" target=\"_blank\"><img src=\"p.jpg\" width=\"1\" /></a>"
                                                       "<span class=\"title\">T</span></li>\r\n"))});
    std::vector<SlideItem> slides;
    // Over 200 slides come back, each link cut to the piece cap, and together they stay within
    // kMaxScrapeBytes.
    const int count = Core().FetchForumSlides(slides);
    ASSERT_EQ(slides.size(), static_cast<size_t>(count));
    EXPECT_GT(count, 200);
    EXPECT_LE(TotalOf(slides), kMaxScrapeBytes);
    for (const SlideItem& slide : slides) ASSERT_EQ(Base().size() + kMaxScrapedPieceBytes, slide.link.size());
    EXPECT_GBK_EQ("p.jpg", slides[0].image);
    EXPECT_GBK_EQ("T", slides[0].title);

    // The same for the portal's pattern: its one match runs over the whole page.
    const std::string opening = "<div class=\"image\"><a href=\"";
    std::string portal = PortalPage(site_.Host());
    // The first slide's opening becomes a long run of openings, all before one end marker.
    portal.replace(portal.find(opening), opening.size(), Repeated(opening, opening));
    site_.Serve("/portal.php", {200, portal});
    // Still two slides: the first link is cut to the piece cap, and both titles are read.
    ASSERT_EQ(2, Core().FetchPortalSlides(slides));
    EXPECT_EQ(Base().size() + kMaxScrapedPieceBytes, slides[0].link.size());
    EXPECT_GBK_EQ("服务器开服公告", slides[0].title);
    EXPECT_GBK_EQ("Mod 推荐", slides[1].title);
}

TEST_F(Community, SlidesBeyondTheCountAreLeftOut) {
    std::string items;
    std::string portalItems;
    // Builds 500 more slides than the item cap, numbered from 1.
    for (int i = 1; i <= kMaxScrapedItems + 500; ++i) {
        const std::string n = std::to_string(i);
        items += "<li><a href=\"t" + n + "\" target=\"_blank\"><img src=\"" + n +
                 ".jpg\" width=\"1\" /></a>"
                 "<span class=\"title\">" +
                 n + "</span></li>\r\n";
        portalItems += "<div class=\"image\"><a href=\"t" + n + "\"  title=\"" + n +
                       "\"  target=\"_blank\"><img src=\"" + n + ".jpg\" alt=\"\"></a></div>";
    }
    site_.Serve("/forum.php", {200, ForumPage(items)});
    // A minimal portal page: the slideshow start and the closing divs are all it has around the
    // items.
    site_.Serve("/portal.php", {200,
                                "<div id=\"slideshow_3\" class=\"slideshow\" style=\"overflow: hidden;\"><div "
                                "class=\"slideshow_item\">" +
                                    portalItems + "</div></div></div></div></div></div></div>"});
    const std::string last = std::to_string(kMaxScrapedItems);
    for (bool forum : {true, false}) {
        std::vector<SlideItem> slides;
        // Both fetchers stop at kMaxScrapedItems, so the last slide kept carries that very number.
        EXPECT_EQ(kMaxScrapedItems, forum ? Core().FetchForumSlides(slides) : Core().FetchPortalSlides(slides));
        ASSERT_EQ(static_cast<size_t>(kMaxScrapedItems), slides.size());
        EXPECT_GBK_EQ(Base() + "t" + last, slides.back().link);
        EXPECT_GBK_EQ(last + ".jpg", slides.back().image);
        EXPECT_GBK_EQ(last, slides.back().title);
    }
}

TEST_F(Community, NewsFeed) {
    relay_.Serve(
        "/news/latest.json",
        {200,
         Utf8(
             u8R"([{"title":"更新公告","classify":"公告","time":"2024-05-01 10:00","link":"https://bbs.example.net/1"},)"
             u8R"({"title":"Second","time":"2024-05-02","extra":[1,2]}])"),
         "application/json"});
    std::vector<NewsItem> news{{"stale", "", "", ""}};
    // Missing fields come out empty, and unknown ones such as "extra" are ignored.
    ASSERT_EQ(2, Core().FetchNewsFeed(news));
    ASSERT_EQ(2u, news.size());
    EXPECT_GBK_EQ("更新公告", news[0].title);
    EXPECT_GBK_EQ("公告", news[0].classify);
    EXPECT_GBK_EQ("2024-05-01 10:00", news[0].time);
    EXPECT_GBK_EQ("https://bbs.example.net/1", news[0].link);
    EXPECT_GBK_EQ("Second", news[1].title);
    EXPECT_GBK_EQ("", news[1].classify);
    EXPECT_GBK_EQ("", news[1].link);

    relay_.Serve("/news/latest.json", {200, " [ ] ", "application/json"});
    // An empty array is a valid feed: the fetch returns 0 and clears the list.
    EXPECT_EQ(0, Core().FetchNewsFeed(news));
    EXPECT_TRUE(news.empty());

    std::string longFeed = "[";
    // kMaxScrapedItems + 1 entries numbered from 0; the last one kept is kMaxScrapedItems - 1.
    for (int i = 0; i <= kMaxScrapedItems; ++i) longFeed += "{\"title\":\"" + std::to_string(i) + "\"},";
    longFeed.back() = ']';
    relay_.Serve("/news/latest.json", {200, longFeed, "application/json"});
    EXPECT_EQ(kMaxScrapedItems, Core().FetchNewsFeed(news));
    EXPECT_EQ(std::to_string(kMaxScrapedItems - 1), news.back().title);
}

TEST_F(Community, NewsFieldsAndTheirTotalAreBounded) {
    // 8 MiB lets this feed of about 3 MB past the body cap, so only the piece and total caps limit
    // it.
    hosts_.maxFeedBytes = std::uint64_t{8} << 20;
    std::string feed = "[";
    for (int i = 0; i < 300; ++i)
        feed += "{\"title\":\"" + std::string(10000, 'n') + "\",\"time\":\"" + std::to_string(i) + "\"},";
    feed.back() = ']';
    relay_.Serve("/news/latest.json", {200, feed, "application/json"});
    std::vector<NewsItem> news;
    const int count = Core().FetchNewsFeed(news);
    ASSERT_EQ(news.size(), static_cast<size_t>(count));
    EXPECT_EQ(255, count);  // each entry holds a title cut to the piece cap and its time
    EXPECT_LE(TotalOf(news), kMaxScrapeBytes);
    EXPECT_EQ(kMaxScrapedPieceBytes, news[0].title.size());
    // Times 0 to 254 survive, so entries past the byte total are dropped from the end, not cut.
    EXPECT_GBK_EQ("254", news.back().time);
}

TEST_F(Community, NewsAnswersThatAreNoFeed) {
    const std::vector<NewsItem> before{{"kept", "", "", ""}};
    for (const Reply& reply : {Reply{200, "<html>502 Bad Gateway</html>"}, Reply{200, R"({"error":"rate limited"})"},
                               Reply{200, "[{\"title\":\"cut"}, Reply{200, "(function(){for(;;);})()"},
                               Reply{500, R"([{"title":"x"}])"}, Reply{200, ""}}) {
        relay_.Serve("/news/latest.json", reply);
        std::vector<NewsItem> news = before;
        // Anything that is not a whole JSON array, or comes with an error status, gives -1 and
        // keeps the list. An empty array gives 0 and clears it.
        EXPECT_EQ(-1, Core().FetchNewsFeed(news)) << reply.body;
        EXPECT_GBK_EQ("kept", news.at(0).title);
    }
}

TEST_F(Community, BodiesOverTheCapAreNoAnswer) {
    // Both 4096-byte caps are passed by 5000 added blanks; the feed then gives -1 and the portal
    // 0.
    hosts_.maxPageBytes = 4096;
    hosts_.maxFeedBytes = 4096;
    relay_.Serve("/news/latest.json", {200, "[" + std::string(5000, ' ') + "]", "application/json"});
    site_.Serve("/portal.php", {200, PortalPage(site_.Host()) + std::string(5000, ' ')});
    std::vector<NewsItem> news;
    EXPECT_EQ(-1, Core().FetchNewsFeed(news));
    std::vector<SlideItem> slides;
    EXPECT_EQ(0, Core().FetchPortalSlides(slides));
}

TEST_F(Community, NothingIsAskedOfServicesThatAreNotSet) {
    // A default LaunchCore has no services. The portal keeps its list, the forum empties its list,
    // news gives -1 and pictures come back empty.
    const LaunchCore core;  // the default: no community services at all
    std::vector<SlideItem> slides{{"i", "l", "t"}};
    EXPECT_EQ(0, core.FetchPortalSlides(slides));
    EXPECT_EQ(1u, slides.size());
    EXPECT_EQ(0, core.FetchForumSlides(slides));
    EXPECT_TRUE(slides.empty());
    std::vector<NewsItem> news;
    EXPECT_EQ(-1, core.FetchNewsFeed(news));
    for (int kind = -1; kind <= 6; ++kind) EXPECT_TRUE(core.FetchRandomPicture(kind).empty()) << kind;

    // Kinds outside the table ask nobody either.
    for (int kind : {-1, 6, 100}) EXPECT_TRUE(Core().FetchRandomPicture(kind).empty());
    EXPECT_TRUE(plainPictures_.Targets().empty());
    EXPECT_TRUE(securePictures_.Targets().empty());
}

TEST_F(Community, AStopEndsARequestToAServiceThatNeverAnswers) {
    // With no reply given, this server stands for one that never answers.
    test::RawServer silent(std::nullopt);
    hosts_.newsRelayUrl = silent.Url("/news/latest.json");
    hosts_.pictureHostA = "127.0.0.1:" + std::to_string(silent.port());
    std::stop_source stop;
    // After 100 ms the stop is requested, which must end the pending news request.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    std::vector<NewsItem> news{{"kept", "", "", ""}};
    EXPECT_EQ(-1, Core().FetchNewsFeed(news, stop.get_token()));
    stopper.join();
    EXPECT_GBK_EQ("kept", news.at(0).title);
    // The token is already stopped here, so the picture request gives back nothing.
    EXPECT_TRUE(Core().FetchRandomPicture(0, stop.get_token()).empty());
}

// The length is given explicitly because the bytes include NULs, which would end a plain C string.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

TEST_F(Community, RandomPictureFollowsTheServiceRedirectOnce) {
    cdn_.Serve("/img/wall.png", {200, kPng, "image/png"});
    plainPictures_.Serve("/api/random.php", {302, "<a href=\"x\">moved</a>", "text/html", cdn_.Url("/img/wall.png")});
    // A relative Location is resolved against the service that sent it, so /api/local.png is asked
    // of the plain server.
    plainPictures_.Serve("/acg/img.php", {302, "", "text/html", "/api/local.png"});  // relative: the service's own
    plainPictures_.Serve("/api/local.png", {200, kPng, "image/png"});
    securePictures_.Serve("/random", {302, "", "text/html", cdn_.Url("/img/wall.png")});
    securePictures_.Serve("/api/pictures/random/", {301, "", "text/html", cdn_.Url("/img/wall.png")});
    // Without a scheme, the service's own one.
    securePictures_.Serve("/api/api.php", {302, "", "text/html", "//" + securePictures_.Host() + "/pics/4.png"});
    securePictures_.Serve("/pics/4.png", {200, kPng, "image/png"});
    // All six kinds must end in the picture. Three start at the plain server and three at the TLS
    // one; each is followed once, whether the redirect is 301 or 302.
    for (int kind = 0; kind <= 5; ++kind) EXPECT_EQ(kPng, Core().FetchRandomPicture(kind)) << kind;
    EXPECT_EQ((std::vector<std::string>{"/api/random.php", "/api/random.php", "/acg/img.php", "/api/local.png"}),
              plainPictures_.Targets());
    EXPECT_EQ((std::vector<std::string>{"/random?return=json", "/api/pictures/random/?key=BingEverydayWallpaperPicture",
                                        "/api/api.php", "/pics/4.png"}),
              securePictures_.Targets());
    // Four kinds redirect to the CDN, each asked once; the other two end on their own service.
    EXPECT_EQ(4u, cdn_.Targets().size());
}

TEST_F(Community, RandomPictureLocationIsEscapedFromItsOwnBytes) {
    test::RawServer cdn(test::CannedReply("HTTP/1.1 200 OK", kPng, "Content-Type: image/jpeg\r\n"));
    // The Location holds an escape, a space, non-ASCII text, a query and a fragment.
    const std::string target = cdn.Url("/pics/a%20b ") + Utf8(u8"图😀.jpg?w=1&h=2#top");
    test::RawServer service(test::CannedReply("HTTP/1.1 302 Found", "", "Location: " + target + "\r\n"));
    hosts_.pictureHostA = "127.0.0.1:" + std::to_string(service.port());
    EXPECT_EQ(kPng, Core().FetchRandomPicture(0));
    ASSERT_EQ(1u, cdn.Requests().size());
    // The Location bytes are escaped as they stand. "%20" becomes "%2520", the space becomes "%20"
    // and each UTF-8 byte becomes a %XX pair. The query is kept, and the fragment is left out of
    // the request line.
    EXPECT_EQ(0u, cdn.Requests()[0].find("GET /pics/a%2520b%20%E5%9B%BE%F0%9F%98%80.jpg?w=1&h=2 HTTP/1.1\r\n"))
        << cdn.Requests()[0];
}

TEST_F(Community, RandomPictureRefusals) {
    cdn_.Serve("/img/wall.png", {200, kPng, "image/png"});
    cdn_.Serve("/notice.html", {200, "<html>blocked</html>", "text/html"});
    cdn_.Serve("/gone.png", {404, "not found", "image/png"});
    cdn_.Serve("/large.png", {200, std::string(5000, 'p'), "image/png"});
    // Caps pictures at 4096 bytes, below the 5000-byte large.png.
    hosts_.maxPictureBytes = 4096;
    const Reply cases[] = {
        {302, "moved", "text/html", ""},                                     // a redirect without Location
        {200, "<html><body>random picture</body></html>", "text/html", ""},  // a page in place of a redirect
        {302, "", "text/html", cdn_.Url("/notice.html")},                    // to a page
        {302, "", "text/html", cdn_.Url("/gone.png")},                       // to an error
        {302, "", "text/html", cdn_.Url("/large.png")},                      // to more than the cap
        {302, "", "text/html", "file:///etc/hostname"},                      // to a scheme never spoken
        {302, "", "text/html", "ftp://127.0.0.1/x.png"},
    };
    for (const Reply& reply : cases) {
        plainPictures_.Serve("/api/random.php", reply);
        EXPECT_TRUE(Core().FetchRandomPicture(0).empty()) << reply.location << reply.body;
    }
    // Only the page, the error and the oversized body were asked for: each redirect is followed
    // before its answer is refused. The file: and ftp: targets are never requested.
    EXPECT_EQ(3u, cdn_.Targets().size());

    // "Content-Location" is not "Location".
    test::RawServer service(
        test::CannedReply("HTTP/1.1 302 Found", "", "Content-Location: " + cdn_.Url("/img/wall.png") + "\r\n"));
    hosts_.pictureHostA = "127.0.0.1:" + std::to_string(service.port());
    // The CDN count stays 3, so Content-Location was not followed.
    EXPECT_TRUE(Core().FetchRandomPicture(0).empty());
    EXPECT_EQ(3u, cdn_.Targets().size());
}

TEST(CommunityText, EncodeUriIsTheScriptEngines) {
    for (const char* text : {"", "abc", "a b", "%20", "中文", "http://x.example/a?b=c&d=e#f", "[]{}|\\^`\"<>",
                             "-_.!~*'();/?:@&=+$,#", "\t\r\n"}) {
        // For every sample, EncodeUri must give the same result as EncodeUriBytes on the UTF-8
        // form.
        EXPECT_EQ(EncodeUriBytes(GbkToUtf8(text)), EncodeUri(text)) << text;
    }
    // A percent sign is escaped, never read as the start of an escape.
    EXPECT_EQ("%2520", EncodeUri("%20"));
    EXPECT_EQ("%E4%B8%AD", EncodeUri("中"));
    // ':', '/', '?', '=' and '#' stay, while blanks and braces are escaped.
    EXPECT_EQ("http://x/a%20b?c=%7B%7D#f", EncodeUri("http://x/a b?c={}#f"));
}

TEST(CommunityText, Utf8BytesToGbk) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {Utf8(u8"中文"), "中文"},
        {"a\xFF"
         "b",
         "a?b"},
        {Utf8(u8"x😀y"), "x?y"},
        {std::string("a\0b", 3), "a"},
        {"\xEF\xBB\xBF"
         "bom",
         "bom"},
    };
    // Bad bytes and characters with no GBK form become '?'. A NUL ends the text, and a leading
    // byte-order mark is dropped.
    for (const auto& [bytes, expected] : cases) EXPECT_GBK_EQ(expected, Utf8BytesToGbk(bytes));
}

TEST(CommunityText, TextsBetween) {
    const std::string text = "<b>one</b><B>two</B><b>three</b>";
    std::vector<Text> list{"stale"};
    // Markers match letter case exactly unless the flag after the list is true; with it set,
    // <B>two</B> is found too.
    EXPECT_EQ(2, TextsBetween(text, "<b>", "</b>", list));
    EXPECT_EQ((std::vector<Text>{"one", "three"}), list);
    EXPECT_EQ(3, TextsBetween(text, "<b>", "</b>", list, true));
    EXPECT_EQ((std::vector<Text>{"one", "two", "three"}), list);
    // A piece must be shorter than this bound, so "three" at 5 bytes is left out.
    EXPECT_EQ(1, TextsBetween(text, "<b>", "</b>", list, false, 4));  // "three" is not shorter than 4
    EXPECT_EQ(std::vector<Text>{"one"}, list);
    // With "[" and "]" and the two true flags, each piece comes back with its markers, wrapped in
    // the brackets.
    EXPECT_EQ(2, TextsBetween(text, "<b>", "</b>", list, false, std::nullopt, "[", "]", true, true));
    EXPECT_EQ((std::vector<Text>{"[<b>one</b>]", "[<b>three</b>]"}), list);
    // The last argument is a lower bound: "one" at 3 bytes is left out and "three" is kept.
    EXPECT_EQ(1, TextsBetween(text, "<b>", "</b>", list, false, std::nullopt, {}, {}, false, false, 4));
    EXPECT_EQ(std::vector<Text>{"three"}, list);
    // An empty start marker finds nothing, yet the list is still cleared.
    EXPECT_EQ(0, TextsBetween(text, "", "</b>", list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(0, TextsBetween(text, "<b>", "<i>", list));
    // The next start marker is looked for just after the previous one, not after the end marker.
    EXPECT_EQ(2, TextsBetween("<a<a>", "<a", ">", list));
    EXPECT_EQ((std::vector<Text>{"<a", ""}), list);
    // A marker never matches inside a two-byte character, whose trail byte may be '['.
    EXPECT_EQ(1, TextsBetween("\xD8[x][y]", "[", "]", list));
    EXPECT_EQ(std::vector<Text>{"y"}, list);

    // Pieces are cut to the cap at a character boundary, lists end at their count and their bytes.
    std::string gbk = "<b>a";
    for (int i = 0; i < 3000; ++i) gbk += "中";
    EXPECT_EQ(1, TextsBetween(gbk + "</b>", "<b>", "</b>", list));
    // An 'a' followed by two-byte characters has odd lengths, so the cut lands one byte short of
    // the cap instead of splitting a character.
    EXPECT_EQ(kMaxScrapedPieceBytes - 1, list[0].size());
    EXPECT_EQ("中", list[0].substr(list[0].size() - 2));
    std::string many;
    for (int i = 0; i < kMaxScrapedItems + 10; ++i) many += "<b>" + std::to_string(i) + "</b>";
    // The item cap ends the list: entries 0 to kMaxScrapedItems - 1 are kept.
    EXPECT_EQ(kMaxScrapedItems, TextsBetween(many, "<b>", "</b>", list));
    EXPECT_EQ(std::to_string(kMaxScrapedItems - 1), list.back());
    // A start marker repeated over 4 MiB before its one end: every piece would run on to that end.
    std::string repeated;
    while (repeated.size() < (4u << 20)) repeated += "<a href=\"";
    repeated += "x\">";
    // The byte total ends the list here, so it holds kMaxScrapeBytes / kMaxScrapedPieceBytes
    // pieces, each at the full cap.
    EXPECT_EQ(static_cast<int>(kMaxScrapeBytes / kMaxScrapedPieceBytes),
              TextsBetween(repeated, "<a href=\"", "\">", list));
    for (const Text& piece : list) ASSERT_EQ(kMaxScrapedPieceBytes, piece.size());
    // ... also where the long pieces are not taken: only the last few are short enough.
    EXPECT_EQ(11, TextsBetween(repeated, "<a href=\"", "\">", list, false, 100));
    EXPECT_EQ("x", list.back());

    int pumped = 0;
    // The pump is called while the text is scanned; this three-piece text gives 6 calls.
    InstallPendingEventsPump([&] { ++pumped; });
    TextsBetween(text, "<b>", "</b>", list);
    // Uninstalled before the counter it captured goes out of scope.
    InstallPendingEventsPump(nullptr);
    EXPECT_EQ(6, pumped);
}

}  // namespace
}  // namespace tavlok
