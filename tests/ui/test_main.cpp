// The JUCE message manager lives on the main thread for the whole run; the
// tests run headless (no DISPLAY) and pump its queue themselves.

#include "TestSupport.h"
#include "ui/Registration.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    tesk::test::IsolatedEnvironment wholeRun;  // first: JUCE must never see the caller's display
    juce::ScopedJuceInitialiser_GUI juce;
    tesk::ui::registerToolkit();
    return RUN_ALL_TESTS();
}
