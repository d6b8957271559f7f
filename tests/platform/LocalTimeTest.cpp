// The real clock's conversion, which every page test replaces with a fixed
// moment: in zones given as POSIX rules (no time zone database needed) the
// fields are the civil date and time of the clock shifted by the zone.
#include "platform/LocalTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace morvane {
namespace {

// Sets TZ for the scope and restores what was there.
class CZone {
public:
    explicit CZone(const char* rule) {
        if (const char* old = std::getenv("TZ")) saved = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    ~CZone() {
        if (saved) {
            setenv("TZ", saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    CZone(const CZone&) = delete;
    CZone& operator=(const CZone&) = delete;

private:
    std::optional<std::string> saved;
};

TEST(LocalTime, TheRealClockGivesTheCivilMomentOfItsZone) {
    const struct {
        const char* rule;
        int offsetSeconds;  // east of UTC
    } zones[] = {{"UTC0", 0}, {"<+0530>-5:30", 5 * 3600 + 30 * 60}, {"<-10>10", -10 * 3600}};
    const LocalTimeFunction old = SetLocalTimeFunction(nullptr);
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.rule);
        CZone scoped(zone.rule);
        // A reading that straddles a second is taken again.
        LocalDateTime now{};
        std::time_t moment = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            moment = std::time(nullptr);
            CurrentLocalDateTime(&now);
            if (std::time(nullptr) == moment) break;
        }
        using namespace std::chrono;
        const sys_seconds local{seconds{static_cast<int64_t>(moment) + zone.offsetSeconds}};
        const sys_days day = floor<days>(local);
        const year_month_day date{day};
        const hh_mm_ss<seconds> time{local - day};
        EXPECT_EQ(now.year, static_cast<int>(date.year()));
        EXPECT_EQ(now.month, static_cast<int>(static_cast<unsigned>(date.month())));
        EXPECT_EQ(now.day, static_cast<int>(static_cast<unsigned>(date.day())));
        EXPECT_EQ(now.hour, time.hours().count());
        EXPECT_EQ(now.minute, time.minutes().count());
        EXPECT_EQ(now.second, time.seconds().count());
    }
    SetLocalTimeFunction(old);
}

}  // namespace
}  // namespace morvane
