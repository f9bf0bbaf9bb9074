// Fetching calendars from a small web server of the test's own: what comes
// is handed over whole; every fetch is bounded by the hosts allowed (its
// redirections too), http and https, its time and its size; and a server
// that never answers holds up no other fetch.

#include "calendar/calendar_fetcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "calendar/calendar_address.h"
#include "calendar_server.h"

namespace zv::calendar {
namespace {

// The results as they come, by ticket.
class Results {
public:
    void add(TFetchResult result) {
        std::lock_guard lock(mutex_);
        order_.push_back(result.ticket);
        results_[result.ticket] = std::move(result);
        cv_.notify_all();
    }
    TFetchResult wait(std::uint64_t ticket) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return results_.count(ticket) > 0; }))
            throw std::runtime_error("no result for job " + std::to_string(ticket));
        return results_[ticket];
    }
    std::vector<std::uint64_t> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::uint64_t, TFetchResult> results_;
    std::vector<std::uint64_t> order_;
};

TEST(CalendarFetcher, FetchesAreBoundedByAllowedHostsSchemeTimeSizeAndRedirections) {
    test::CalendarServer web;
    const std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";
    web.serve("team.ics", calendar);

    Results results;
    TFetchLimits limits;
    limits.within = std::chrono::seconds(2);
    limits.largest = 1024 * 1024;
    limits.redirections = 2;
    TCalendarFetcher fetcher(limits, [&results](TFetchResult r) { results.add(std::move(r)); });
    fetcher.start();

    const std::vector<std::string> allowed = allowedHostList("calendar.example.com, 127.0.0.1");
    const auto to = [&](const std::string& path) {
        return "http://localhost:" + std::to_string(web.port()) + "/" + path;
    };
    const auto redirect = [&](const std::string& target) {
        std::string escaped;
        for (char c : target)
            escaped += c == ':' ? std::string("%3A") : c == '/' ? std::string("%2F") : std::string(1, c);
        return web.address("redirect/" + escaped);
    };
    const std::map<std::uint64_t, std::string> addresses = {
        {1, web.address("silent")},    // never answers
        {2, web.address("team.ics")},  // comes while 1 waits
        {3, to("team.ics")},           // localhost is not 127.0.0.1
        {4, "ftp://127.0.0.1/team.ics"},
        {5, redirect(web.address("team.ics"))},  // followed
        {6, redirect(to("team.ics"))},           // to a host not allowed
        {7, redirect(redirect(redirect(web.address("team.ics"))))},
        {8, web.address("missing.ics")},
        {9, web.address("huge")},
        {10, web.address("huge-declared")},
    };
    for (const auto& [ticket, address] : addresses) ASSERT_TRUE(fetcher.submit({ticket, address, allowed}));

    EXPECT_EQ(results.wait(2).body, calendar);
    EXPECT_EQ(results.wait(2).failure, "");
    EXPECT_EQ(results.wait(3).failure, "the host localhost is not among [Calendars] AllowedHosts");
    EXPECT_EQ(results.wait(4).failure, "only http:// and https:// addresses are fetched, not ftp://");
    EXPECT_EQ(results.wait(5).body, calendar);
    EXPECT_EQ(results.wait(6).failure,
              "it is redirected to localhost: the host localhost is not among [Calendars] AllowedHosts");
    EXPECT_EQ(results.wait(7).failure, "it is redirected more than 2 times");
    EXPECT_EQ(results.wait(8).failure, "the server answered 404");
    EXPECT_EQ(results.wait(9).failure, "the answer is larger than 1 MB");
    EXPECT_EQ(results.wait(10).failure, "the answer is larger than 1 MB");
    EXPECT_EQ(results.wait(1).failure, "no answer within 2 seconds");
    EXPECT_EQ(results.wait(1).body, "");
    // The silent server held up nothing: its result came last.
    EXPECT_EQ(results.order().back(), 1u);
    fetcher.stop();
    EXPECT_FALSE(fetcher.submit({11, web.address("team.ics"), allowed}));
}

TEST(CalendarAddress, WebcalLinksAreHttpsAndAllowedHostsTakeNamesAddressesAndWildcards) {
    EXPECT_EQ(keptAddress("  webcal://p12-caldav.icloud.com/published/2/abc  "),
              "https://p12-caldav.icloud.com/published/2/abc");
    EXPECT_EQ(keptAddress("WEBCALS://x.example/a.ics"), "https://x.example/a.ics");
    const std::vector<std::string> allowed = allowedHostList("Outlook.Office365.com;*.google.com [::1]");
    EXPECT_EQ(addressRefusal("https://outlook.office365.com/owa/calendar/a/b/reachcalendar.ics", &allowed),
              "");
    EXPECT_EQ(addressRefusal("https://calendar.google.com/calendar/ical/x/basic.ics", &allowed), "");
    EXPECT_EQ(addressRefusal("https://google.com/x.ics", &allowed),
              "the host google.com is not among [Calendars] AllowedHosts");
    EXPECT_EQ(addressRefusal("https://evilgoogle.com/x.ics", &allowed),
              "the host evilgoogle.com is not among [Calendars] AllowedHosts");
    EXPECT_EQ(addressRefusal("http://[::1]:8080/x.ics", &allowed), "");
    EXPECT_EQ(addressRefusal("file:///etc/passwd", nullptr), "\"file:///etc/passwd\" is no web address");
    EXPECT_EQ(addressRefusal("gopher://h.example/x", nullptr),
              "only http:// and https:// addresses are fetched, not gopher://");
    EXPECT_EQ(allowedHostsRefusal("a.example.com, *.b.example.org 10.0.0.7"), "");
    EXPECT_NE(allowedHostsRefusal("a.example.com, http://b.example.org/"), "");
    EXPECT_EQ(hostOf("https://user:secret@cal.example.com/private/123/basic.ics"), "cal.example.com");
}

}  // namespace
}  // namespace zv::calendar
