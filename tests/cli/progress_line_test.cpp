// The progress line on a terminal (a pseudo-terminal here): when it is drawn,
// what it says, how often, and that it is cleared; and nothing at all on
// anything that is not a terminal.

#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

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

TEST(ClockText, MinutesAndSecondsThenHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"},       {-3, "0:00"},        {59.4, "0:59"},
                 {59.6, "1:00"},    {61, "1:01"},        {3599, "59:59"},
                 {3600, "1:00:00"}, {86399, "23:59:59"}, {90061, "25:01:01"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
    }
}

// A run of 4 s on a clock the test moves: nothing in the first half second,
// then at most four drawings a second, each a carriage return and the line,
// blanked out at the end.
TEST(ProgressLine, DrawsInPlaceAFewTimesASecondAndClearsAtTheEnd) {
    Terminal terminal;
    double now = 100;
    int clockReads = 0;
    std::string drawn;
    {
        ProgressLine line(terminal.fd(), [&] {
            ++clockReads;
            return now;
        });
        ASSERT_TRUE(line.active());
        for (int position = 0; position <= 100; ++position) {
            now = 100 + 0.04 * position;
            // Many steps share a position: only a new one reads the clock.
            for (int step = 0; step < 1000; ++step) {
                line.Step(position);
            }
            if (position == 12) {
                EXPECT_EQ(terminal.Drawn(), "") << "drawn within the first half second";
            }
            if (position == 13) {
                EXPECT_EQ(terminal.Drawn(), "\r 13%  elapsed 0:01  remaining 0:03");
            }
        }
    }
    drawn = terminal.Drawn();
    EXPECT_LE(clockReads, 102);
    EXPECT_EQ(drawn.find('\n'), std::string::npos);
    // Positions 14..100 span 3.48 s: 13 more drawings at most, and the two
    // carriage returns of the clearing.
    const auto returns = std::count(drawn.begin(), drawn.end(), '\r');
    EXPECT_GE(returns, 10);
    EXPECT_LE(returns, 13 + 2);
    EXPECT_EQ(drawn.find("\r 20%  elapsed 0:01  remaining 0:03\r 27%"), 0u) << drawn;
    const std::string blank = "\r" + std::string(34, ' ') + "\r";
    ASSERT_GE(drawn.size(), blank.size());
    EXPECT_EQ(drawn.substr(drawn.size() - blank.size()), blank) << "cleared at the end";
}

// A shorter line drawn after a longer one blanks the longer one's end; the
// positions of a run of negative duration show as 0 %.
TEST(ProgressLine, ALineShorterThanTheLastIsPaddedAndPositionsAreClamped) {
    Terminal terminal;
    double now = 0;
    ProgressLine line(terminal.fd(), [&] { return now; });
    now = 4000;
    line.Step(50);
    EXPECT_EQ(terminal.Drawn(), "\r 50%  elapsed 1:06:40  remaining 1:06:40");
    now = 4001;
    line.Step(-7);
    EXPECT_EQ(terminal.Drawn(), "\r  0%  elapsed 1:06:41  remaining ?" + std::string(6, ' '));
    line.Clear();
    EXPECT_EQ(terminal.Drawn(), "\r" + std::string(34, ' ') + "\r");
    line.Clear();
    EXPECT_EQ(terminal.Drawn(), "");
}

TEST(ProgressLine, NothingWhereTheOutputIsNoTerminal) {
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
            line.Step(position);
        }
    }
    ::close(ends[1]);
    char byte;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "something was written";
    ::close(ends[0]);
    EXPECT_EQ(clockReads, 0);
}

} // namespace
