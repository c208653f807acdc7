#pragma once
// Where the plug-in keeps its files on Linux, resolved from the XDG base
// directory variables. JUCE's own special locations are not XDG-aware
// (userApplicationDataDirectory is always ~/.config, the common one is /opt),
// so every folder the plug-in reads or writes comes from here.
//
// Only absolute values of the variables count; a relative or empty value is
// treated as unset, as the XDG rules require. Any thread may call these: they
// only read the environment.

#include <juce_core/juce_core.h>

namespace tesk {

struct PlatformPaths {
    static constexpr const char* VENDOR_FOLDER = "Ardvo";
    static constexpr const char* PRODUCT_FOLDER = "PM-TESK";

    // $XDG_CONFIG_HOME, else $HOME/.config.
    static juce::File userConfigHome();
    // $XDG_DATA_HOME, else $HOME/.local/share.
    static juce::File userDataHome();
    // $XDG_CONFIG_DIRS in order, else /etc/xdg.
    static juce::Array<juce::File> systemConfigDirs();
    // $XDG_DATA_DIRS in order, else /usr/local/share and /usr/share.
    static juce::Array<juce::File> systemDataDirs();

    // Per-user settings: $XDG_CONFIG_HOME/Ardvo/PM-TESK.
    static juce::File userProductConfigDir();
    // Favourites and program-change lists: the user settings folder's "Settings".
    static juce::File userSettingsDir();
    // All-users settings folders, read only, most important first.
    static juce::Array<juce::File> systemProductConfigDirs();
    // The user's preset bank: $XDG_DATA_HOME/Ardvo/PM-TESK/Presets.
    static juce::File userPresetsDir();
    // The factory bank: the first data folder that holds Ardvo/PM-TESK/Presets,
    // or below the first data folder when none does yet.
    static juce::File factoryPresetsDir();
};

}  // namespace tesk
