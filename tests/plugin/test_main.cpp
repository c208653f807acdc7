// The JUCE message manager lives on the main thread for the whole run, as it
// does in a host; tests pump its queue themselves.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // No test may see the real HOME or XDG folders or display, even one that
    // forgets to isolate itself; JUCE starts after that.
    tesk::test::IsolatedEnvironment wholeRun;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
