// The host transport from each form a host reports it in: bar start and
// position in quarter notes, carried forward by the samples rendered.

#include "plugin/te/HostTransport.h"

#include <gtest/gtest.h>

#include <limits>

namespace tesk::test {
namespace {

constexpr double RATE = 48000.0;

PositionReport playing(double bpm, double beatsPerBar, int unit)
{
    PositionReport report;
    report.beatsPerMinute = bpm;
    report.beatsPerBar = beatsPerBar;
    report.beatUnit = unit;
    report.speed = 1.0;
    return report;
}

TEST(HostTransport, EveryFormGivesTheBarStartAndPosition)
{
    struct Case {
        const char* what;
        PositionReport report;
        double barStart, position, tempo;  // quarter notes, quarter notes per minute
    };
    auto beatOnly = playing(120, 4, 4);
    beatOnly.beat = 13.0;
    auto barAndBarBeat = playing(120, 4, 4);
    barAndBarBeat.bar = 3;
    barAndBarBeat.barBeat = 1.0;
    // After a 3/4 bar the bars no longer start at multiples of 4: barBeat decides.
    auto beatAndBarBeat = playing(120, 4, 4);
    beatAndBarBeat.beat = 14.0;
    beatAndBarBeat.barBeat = 1.0;
    auto sixEight = playing(120, 6, 8);  // beats are eighths
    sixEight.beat = 7.0;
    auto frameOnly = playing(120, 4, 4);
    frameOnly.frame = 13 * 24000;
    auto barOnly = playing(90, 3, 4);
    barOnly.bar = 5;
    const Case cases[] = {
        {"time:beat alone", beatOnly, 12.0, 13.0, 120.0},
        {"time:bar and time:barBeat (jalv)", barAndBarBeat, 12.0, 13.0, 120.0},
        {"time:beat with time:barBeat", beatAndBarBeat, 13.0, 14.0, 120.0},
        {"6/8 counts eighths", sixEight, 3.0, 3.5, 60.0},
        {"time:frame alone", frameOnly, 12.0, 13.0, 120.0},
        {"time:bar alone", barOnly, 15.0, 15.0, 90.0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        HostTransport transport;
        transport.setSampleRate(RATE);
        EXPECT_FALSE(transport.known());
        transport.report(testCase.report);
        ASSERT_TRUE(transport.known());
        const auto info = transport.info();
        EXPECT_DOUBLE_EQ(info.barStart, testCase.barStart);
        EXPECT_DOUBLE_EQ(info.songPosition, testCase.position);
        EXPECT_DOUBLE_EQ(info.tempo, testCase.tempo);
        EXPECT_TRUE(info.playing);
    }
}

TEST(HostTransport, BlocksWithoutAPositionCarryItForward)
{
    HostTransport transport;
    transport.setSampleRate(RATE);
    auto report = playing(120, 4, 4);
    report.bar = 3;
    report.barBeat = 3.5;
    transport.report(report);
    // Half a beat (12,000 samples at 120 bpm) crosses the bar line.
    for (int block = 0; block < 12000 / 500; ++block)
        transport.advance(500);
    EXPECT_NEAR(transport.info().barStart, 16.0, 1e-9);
    EXPECT_NEAR(transport.info().songPosition, 16.0, 1e-9);
    transport.advance(-24000);  // a report inside a block moves back to the block's start
    EXPECT_NEAR(transport.info().barStart, 12.0, 1e-9);
    EXPECT_NEAR(transport.info().songPosition, 15.0, 1e-9);

    PositionReport stop;
    stop.speed = 0.0;
    transport.report(stop);  // no position: the last one stands, stopped
    transport.advance(48000);
    EXPECT_FALSE(transport.info().playing);
    EXPECT_NEAR(transport.info().songPosition, 15.0, 1e-9);
}

TEST(HostTransport, NonsenseFromTheHostIsIgnored)
{
    HostTransport transport;
    transport.setSampleRate(RATE);
    PositionReport report;
    report.beatsPerMinute = -5.0;
    report.beatsPerBar = 0.0;
    report.beatUnit = 0;
    report.beat = std::numeric_limits<double>::quiet_NaN();
    transport.report(report);
    EXPECT_FALSE(transport.known()) << "no usable position";
    report.beat = 6.0;
    transport.report(report);
    const auto info = transport.info();
    EXPECT_EQ(info.numerator, 4);
    EXPECT_EQ(info.denominator, 4);
    EXPECT_DOUBLE_EQ(info.tempo, 120.0);
    EXPECT_DOUBLE_EQ(info.barStart, 4.0);
}

}  // namespace
}  // namespace tesk::test
