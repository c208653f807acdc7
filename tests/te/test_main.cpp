// The JUCE message manager lives on the main thread for the whole run, as it
// does in a host; no test sees the real home or XDG folders.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    tesk::test::IsolatedEnvironment wholeRun;  // first: JUCE must never see the caller's display
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
