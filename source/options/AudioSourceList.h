#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The Meter sources list of the Devices page: one row per audio source that can feed the meters
    and the record tracks. Message thread only. */

/** One source as the list shows it. */
struct AudioSourceRow
{
    juce::String name;
    int sourceId = 0;        // 0 app audio, 1 desktop audio, 2 audio input
    bool enabled = false;
    bool available = true;
    float gain = 1.0f;       // linear, 0 to 1.5
    juce::uint32 tracks = 1; // bit i is record track i + 1
    bool tracksLocked = false;
    bool hasOption = false;  // shows the "M" box
    bool option = false;
};

/** One row: tick box, name, "M" box, four track boxes and a gain slider. */
class SourceRowComponent : public juce::Component
{
public:
    SourceRowComponent();
    ~SourceRowComponent() override;

    AudioSourceRow row;
    juce::Slider gainSlider;
    std::function<void()> onToggle;
    std::function<void (float)> onGain;
    std::function<void (int)> onTrackClicked;
    std::function<void (bool)> onOptionClicked;

    juce::Rectangle<int> tickBox, nameArea, optionBox;
    juce::Rectangle<int> trackBoxes[4];

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    JUCE_DECLARE_NON_COPYABLE (SourceRowComponent)
};

class AudioSourceListModel : public juce::ListBoxModel
{
public:
    ~AudioSourceListModel() override;

    std::vector<AudioSourceRow> rows;
    std::function<void (int, bool)> onEnabledChanged;
    std::function<void (int, float)> onGainChanged;
    std::function<void (int, juce::uint32)> onTracksChanged;
    std::function<void (int, bool)> onOptionChanged;
    juce::ListBox* listBox = nullptr;

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

    // What the row callbacks do (public so that tests can drive a row as its component would).
    void toggleRow (int row);
    void setRowGain (int row, float gain);
    void clickTrack (int row, int track);
    void setRowOption (int row, bool option);

private:
    void updateList();
};
