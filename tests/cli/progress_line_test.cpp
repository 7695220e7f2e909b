// The progress line on a terminal (a pseudo-terminal here): when it is drawn,
// what it says, how often, and that it is cleared; and nothing at all on
// anything that is not a terminal.

#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <algorithm>
#include <cmath>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Where a run is after each step, as the solver tells it: the steps counted
// here, the work one unit a step.
struct StepCounter {
    long long count = 0;
    RunProgress Next(std::int32_t position) {
        RunProgress p;
        p.position = position;
        p.steps = ++count;
        p.work = p.steps;
        return p;
    }
};

// A pseudo-terminal: the line is drawn on its slave end, read at the master.
class Terminal {
public:
    Terminal() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw); // bytes as written, no line-end translation
        ::tcsetattr(slave_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~Terminal() {
        ::close(master_);
        ::close(slave_);
    }
    int fd() const { return slave_; }
    // Everything drawn since the last call.
    std::string Drawn() {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(master_, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

TEST(ClockText, MinutesAndSecondsThenHoursDaysAndYears) {
    // A run that will never end (a duration of 1e308 s, a plate of 2e8
    // nodes) reads in words, never as an overflowed clock.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"},
                 {-3, "0:00"},
                 {59.4, "0:59"},
                 {59.6, "1:00"},
                 {61, "1:01"},
                 {3599, "59:59"},
                 {3600, "1:00:00"},
                 {86399, "23:59:59"},
                 {86399.6, "1 d 0 h"},
                 {90061, "1 d 1 h"},
                 {5131564399851.0 * 3600, "more than 1000 years"},
                 {31557600, "1 year"},
                 {31557600 * 999.9, "999 years"},
                 {31557600 * 1000.0, "more than 1000 years"},
                 {1e300, "more than 1000 years"},
                 {inf, "more than 1000 years"},
                 {std::nan(""), "more than 1000 years"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
    }
}

// A steady run of 4 s on a clock the test moves, 1000 steps a percent:
// nothing in the first half second, then at most four drawings a second,
// each a carriage return and the line, blanked out at the end. The clock is
// read every so many steps, not at every one.
TEST(ProgressLine, DrawsInPlaceAFewTimesASecondAndClearsAtTheEnd) {
    StepCounter steps;
    Terminal terminal;
    double now = 100;
    int clockReads = 0;
    std::string drawn;
    {
        ProgressLine line(
            terminal.fd(),
            [&] {
                ++clockReads;
                return now;
            },
            1e-5);
        ASSERT_TRUE(line.active());
        for (int position = 0; position <= 100; ++position) {
            for (int step = 0; step < 1000; ++step) {
                now = 100 + 0.04 * position + 0.00004 * step;
                line.Step(steps.Next(position));
            }
            if (position == 11) {
                EXPECT_EQ(terminal.Drawn(), "") << "drawn within the first half second";
            }
            if (position == 12) {
                EXPECT_EQ(terminal.Drawn(), "\r 12%  elapsed 0:01  remaining 0:03");
            }
        }
    }
    drawn = terminal.Drawn();
    // 4 s at a read every 5 to 20 ms, and the first few.
    EXPECT_LE(clockReads, 4 / 0.005 + 20);
    EXPECT_GE(clockReads, 4 / 0.02);
    EXPECT_EQ(drawn.find('\n'), std::string::npos);
    // After position 12 the run lasts 3.5 s more: 14 more drawings at most,
    // and the two carriage returns of the clearing. The run ends at 4 s.
    const auto returns = std::count(drawn.begin(), drawn.end(), '\r');
    EXPECT_GE(returns, 10);
    EXPECT_LE(returns, 14 + 2);
    EXPECT_EQ(
        drawn.find("\r 18%  elapsed 0:01  remaining 0:03\r 25%  elapsed 0:01  remaining 0:03"
                   "\r 31%  elapsed 0:01  remaining 0:03\r 37%  elapsed 0:02  remaining 0:02"),
        0u)
        << drawn;
    const std::string blank = "\r" + std::string(34, ' ') + "\r";
    ASSERT_GE(drawn.size(), blank.size());
    EXPECT_EQ(drawn.substr(drawn.size() - blank.size()), blank) << "cleared at the end";
}

// The remaining time follows the rate of the last few seconds, not the
// whole-percent position: a run that holds at 1 % for most of its first
// percent does not look as if it would take a hundred times that; one that
// doubles its speed half way is seen to within a few seconds.
TEST(ProgressLine, RemainingFollowsTheRecentRate) {
    StepCounter steps;
    Terminal terminal;
    double now = 0;
    // 100 steps a percent; 0.1 s a step, then 0.05 s from 50 % on: 750 s.
    ProgressLine line(
        terminal.fd(), [&] { return now; }, 1e-4);
    std::string last;
    for (int step = 1; step <= 10000; ++step) {
        now += step <= 5000 ? 0.1 : 0.05;
        line.Step(steps.Next(static_cast<std::int32_t>(std::lround(step / 100.0))));
        const std::string drawn = terminal.Drawn();
        if (!drawn.empty()) {
            last = drawn;
        }
        if (step == 1000) {
            // 100 s, 10 %: 900 s left at this rate.
            EXPECT_EQ(last, "\r 10%  elapsed 1:40  remaining 15:00") << step;
        }
        if (step == 5000 + 1000) {
            // 550 s, 60 %: 200 s left at the new rate.
            EXPECT_EQ(last, "\r 60%  elapsed 9:10  remaining 3:20") << step;
        }
    }
}

// A shorter line drawn after a longer one blanks the longer one's end; the
// positions of a run of negative duration show as 0 %; with no share of a
// step, the percent stands in for the share done.
TEST(ProgressLine, ALineShorterThanTheLastIsPaddedAndPositionsAreClamped) {
    StepCounter steps;
    Terminal terminal;
    double now = 0;
    ProgressLine line(terminal.fd(), [&] { return now; });
    now = 2000;
    line.Step(steps.Next(25));
    EXPECT_EQ(terminal.Drawn(), "\r 25%  elapsed 33:20  remaining ?");
    now = 4000;
    line.Step(steps.Next(50));
    EXPECT_EQ(terminal.Drawn(), "\r 50%  elapsed 1:06:40  remaining 1:06:40");
    now = 6000;
    line.Step(steps.Next(-7));
    // Still 75 % of the way at the same rate (the position says 0 %, the
    // share from it does not go back): 2000 s left.
    EXPECT_EQ(terminal.Drawn(), "\r  0%  elapsed 1:40:00  remaining 33:20" + std::string(2, ' '));
    line.Clear();
    EXPECT_EQ(terminal.Drawn(), "\r" + std::string(38, ' ') + "\r");
    line.Clear();
    EXPECT_EQ(terminal.Drawn(), "");
}

TEST(ProgressLine, NothingWhereTheOutputIsNoTerminal) {
    StepCounter steps;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    int clockReads = 0;
    {
        ProgressLine line(ends[1], [&] {
            ++clockReads;
            return 1000.0 * clockReads;
        });
        EXPECT_FALSE(line.active());
        for (int position = 0; position <= 100; ++position) {
            line.Step(steps.Next(position));
        }
    }
    ::close(ends[1]);
    char byte;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "something was written";
    ::close(ends[0]);
    EXPECT_EQ(clockReads, 0);
}

} // namespace
