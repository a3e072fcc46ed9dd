#pragma once

#include "engine/SavedGradients.h"
#include "look/ColourCallout.h"
#include "look/IconTextButton.h"
#include "look/OnDemandTextEditor.h"

#include <functional>
#include <optional>

/** The editor of one saved gradient: a colour strip with a handle per stop under it. Drag a
    handle to move its stop, click the strip to add a stop in the colour found there (at most
    12), double-click a handle to recolour it, Delete or Backspace removes the selected stop (at
    least two stay), name it, save or cancel. Every change of the stops is reported through
    onChange for a live preview; only Save hands the gradient over. Message thread only. */
class GradientEditor : public juce::Component
{
public:
    GradientEditor();
    ~GradientEditor() override;

    std::function<void (const SavedGradient&)> onChange;
    std::function<void (const SavedGradient&)> onSave;
    std::function<void()> onCancel;

    /** Opens on a copy of a saved gradient, or on a new "My gradient" from the app accent. */
    void open (const std::optional<SavedGradient>& existing);
    void styleNameField();
    /** Whether the name field may exist (the owner says no while nobody can see the editor: a
        live text field has JUCE poll the mouse through the window system). True at first. */
    void setNameFieldInUse (bool inUse);
    /** Places everything for a width (applied only when `apply`); the height, always 206. */
    int layout (int width, bool apply);

    void removeSelectedStop();
    void addStopAt (float position);
    float positionForX (int x) const;
    void sortStops();
    void notifyChange();
    void openColourSelector (int stopIndex);
    /** What a colour picked for the open selector does (the picker's change callback). */
    void colourPicked (juce::Colour colour);
    /** Closes a colour picker left open (the owner calls it when its window closes). */
    void dismissColourSelector() { callout.dismiss(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    std::vector<juce::Rectangle<int>> handles;
    juce::Rectangle<int> strip, handleRow;
    SavedGradient gradient;
    int selected = 0;
    bool dragging = false;
    GradientStop editedStop { 0.0f, 0xFFFF5B5Bu };
    bool editingColour = false;
    OnDemandTextEditor<> nameField { *this, true, 0, [this] (juce::TextEditor& field) { setUpNameField (field); } };
    bool nameFieldInUse = true;
    IconTextButton saveButton { "Save" }, cancelButton { "Cancel" }, removeButton { "Remove stop" };
    ColourCallout callout;

    /** The handle under a point (lowest index first), -1 for none. */
    int handleAt (juce::Point<int> p) const;

private:
    void setUpNameField (juce::TextEditor&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GradientEditor)
};
