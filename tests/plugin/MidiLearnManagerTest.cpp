// The controller <-> parameter table on its own.

#include "TestSupport.h"

#include "plugin/base/UICallbackMessage.h"

namespace tesk::test {
namespace {

class MidiLearnManagerTest : public ::testing::Test {
protected:
    MidiLearnManagerTest()
    {
        // Four parameters, indices 0 to 3; every notification is collected into told.
        learn.init(4);
        learn.setMidiLearnedCallback([this](int index) { told.push_back(index); });
    }

    // Delivery order is not checked, so the collected indices are sorted.
    std::vector<int> deliver()
    {
        told.clear();
        learn.deliverPendingNotifications();
        std::sort(told.begin(), told.end());
        return told;
    }

    MidiLearnManager learn;
    std::vector<int> told;
};

TEST_F(MidiLearnManagerTest, AssigningMovesAControllerBetweenParameters)
{
    EXPECT_TRUE(learn.assign(0, 10));
    EXPECT_EQ(deliver(), (std::vector<int>{0}));
    // Giving 10 to parameter 1 takes it from parameter 0, so both parameters are notified.
    EXPECT_TRUE(learn.assign(1, 10));
    EXPECT_EQ(learn.getAssignedCC(0), -1);
    EXPECT_EQ(learn.getAssignedCC(1), 10);
    EXPECT_EQ(learn.getAssignedParam(10, false), 1);
    EXPECT_EQ(deliver(), (std::vector<int>{0, 1}));

    // A new controller for the same parameter releases the old one.
    EXPECT_TRUE(learn.assign(1, 11));
    EXPECT_EQ(learn.getAssignedParam(10, false), -1);
    EXPECT_EQ(learn.getAssignedParam(11, false), 1);
    EXPECT_EQ(deliver(), (std::vector<int>{1}));
}

TEST_F(MidiLearnManagerTest, RemovingAMissingAssignmentOnlyNotifies)
{
    learn.assign(2, 20);
    deliver();
    // Parameter 3 has no controller, so no table entry changes, yet 3 is still notified.
    EXPECT_TRUE(learn.assign(3, MidiLearnManager::NO_CONTROLLER));
    EXPECT_EQ(deliver(), (std::vector<int>{3}));
    EXPECT_EQ(learn.getAssignedCC(2), 20);
    EXPECT_EQ(learn.getAssignedParam(20, false), 2);

    EXPECT_TRUE(learn.assign(2, MidiLearnManager::NO_CONTROLLER));
    EXPECT_EQ(learn.getAssignedParam(20, false), -1);
    EXPECT_EQ(deliver(), (std::vector<int>{2}));
}

TEST_F(MidiLearnManagerTest, OutOfRangeRequestsAreRefused)
{
    learn.assign(0, 5);
    deliver();
    // Controllers 128, 1000 and -3, and indices 4, -1 and 1 << 30, each fall outside a
    // four-parameter table of controllers 0 to 127. Refusals change nothing and queue no
    // notification.
    const std::pair<int, int> refused[] = {{0, 128}, {0, 1000}, {0, -3}, {4, 5}, {-1, 5}, {1 << 30, 1}};
    for (const auto& [index, cc] : refused)
        EXPECT_FALSE(learn.assign(index, cc)) << index << " " << cc;
    EXPECT_EQ(learn.getAssignedCC(0), 5);
    EXPECT_EQ(learn.getLearnTarget(), -1);
    EXPECT_TRUE(deliver().empty());
    EXPECT_EQ(learn.getAssignedParam(128, true), -1);
    EXPECT_EQ(learn.getAssignedParam(-1, true), -1);
    EXPECT_EQ(learn.getAssignedCC(99), -1);
}

TEST_F(MidiLearnManagerTest, LearnWaitsForTheNextController)
{
    EXPECT_TRUE(learn.assign(3, MidiLearnManager::LEARN_NEXT));
    EXPECT_EQ(learn.getAssignedCC(3), -1);
    // With learn false, the lookup reports only existing assignments; with true, 7 completes the
    // learn for parameter 3 and clears the target, so 8 then finds nothing.
    EXPECT_EQ(learn.getAssignedParam(7, false), -1) << "without learn the target keeps waiting";
    EXPECT_EQ(learn.getAssignedParam(7, true), 3);
    EXPECT_EQ(learn.getLearnTarget(), -1);
    EXPECT_EQ(learn.getAssignedParam(8, true), -1);
}

TEST_F(MidiLearnManagerTest, InitClearsEverythingButTheLearnTarget)
{
    learn.assign(0, 1);
    learn.assign(3, 127);
    learn.assign(2, MidiLearnManager::LEARN_NEXT);
    learn.init(2);  // smaller than before: still clears the whole table
    EXPECT_EQ(learn.getAssignedCC(3), -1);
    EXPECT_EQ(learn.getAssignedParam(127, false), -1);
    EXPECT_EQ(learn.getAssignedParam(1, false), -1);
    EXPECT_EQ(learn.getLearnTarget(), 2);

    // After growing to ten, index 9 is accepted, while the table of two before would have refused
    // it.
    learn.init(10);  // larger: grows
    EXPECT_TRUE(learn.assign(9, 4));
    EXPECT_EQ(learn.getAssignedCC(9), 4);
}

TEST_F(MidiLearnManagerTest, AllAssignmentsKeepOneControllerPerParameter)
{
    learn.assign(0, 30);
    learn.assign(1, 2);
    EXPECT_EQ(learn.getAllAssignments(), (std::unordered_map<int, int>{{0, 30}, {1, 2}}));

    // A second controller for a parameter, lower and then higher than its
    // first: the map reports the one that drives the parameter, never both
    // and never the released one.
    learn.assign(0, 7);
    learn.assign(1, 90);
    EXPECT_EQ(learn.getAllAssignments(), (std::unordered_map<int, int>{{0, 7}, {1, 90}}));
    EXPECT_EQ(learn.getAssignedParam(30, false), -1);
    EXPECT_EQ(learn.getAssignedParam(2, false), -1);
    EXPECT_EQ(learn.getAssignedParam(90, false), 1);
}

TEST_F(MidiLearnManagerTest, NoCallbackMeansNoNotifications)
{
    // An assign made while no callback is set is not queued for a callback set later.
    learn.setMidiLearnedCallback({});
    learn.assign(0, 3);
    learn.setMidiLearnedCallback([this](int index) { told.push_back(index); });
    EXPECT_TRUE(deliver().empty());
}

TEST(UICallbackMessage, RunsOnceOnTheMessageThread)
{
    int calls = 0;
    bool onMessageThread = false;
    // Posting from another thread returns true but runs nothing until the message loop is pumped;
    // the callable then runs once, on the message thread.
    std::thread poster([&] {
        EXPECT_TRUE(UICallbackMessage::callOnMessageThread([&] {
            ++calls;
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        }));
    });
    poster.join();
    EXPECT_EQ(calls, 0);
    pumpMessages();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMessageThread);
    pumpMessages();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tesk::test
