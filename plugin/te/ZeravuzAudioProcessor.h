#pragma once
// The product: the engine-backed processor with the program manager, the
// editor and the one value of its own in the state, the last one-shot key the
// editor's keyboard pressed.

#include "plugin/te/PluginProcessorTE.h"

namespace tesk {

class ProgramManager;

class ZeravuzAudioProcessor : public PluginProcessorTE {
public:
    static constexpr int DEFAULT_ONE_SHOT_KEY = 36;
    static constexpr const char* LAST_ONE_SHOT_KEY = "Last_One_Shot_Key_Pressed";

    ZeravuzAudioProcessor();
    ~ZeravuzAudioProcessor() override;

    // The drummer editor (editor/ZeravuzEditor.h).
    juce::AudioProcessorEditor* createEditor() override;

    int getLastOneShotKeyPressed() const { return lastOneShotKey.load(std::memory_order_relaxed); }
    void setLastOneShotKeyPressed(int key) { lastOneShotKey.store(key, std::memory_order_relaxed); }

    juce::var getPluginSpecificStateData() override;
    void processPluginSpecificStateData(juce::DynamicObject* state) override;

private:
    std::atomic<int> lastOneShotKey{DEFAULT_ONE_SHOT_KEY};
    std::unique_ptr<ProgramManager> programs;
};

}  // namespace tesk
