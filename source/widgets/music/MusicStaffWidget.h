#pragma once

#include "canvas/VizWidget.h"
#include "widgets/music/StaffEngraving.h"

/** The music staff widget ("musicStaff"): the sounding notes engraved as one chord of whole
    notes on a grand, treble, bass or alto staff, with clef, key signature, ledger lines and
    stacked accidentals, in an embedded SMuFL font. An optional "Key: ..." label above the staff
    opens a key menu that sets the application's key. */
class MusicStaffWidget : public VizWidget
{
public:
    MusicStaffWidget();
    ~MusicStaffWidget() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void setMusicSnapshot (const MusicSnapshot& snapshot) override;
    int getStoredKey() const override { return storedKey; }
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    bool usesMidiSource() const override { return true; }
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;
    bool usesNoteNames() const override { return true; }

    void setClef (int clef);
    void setShowKeyLabel (bool on);
    void setAccentNotes (bool on);
    /** "Bravura", "Petaluma" or empty (Bravura). */
    void setStaffFont (const juce::String& name);

    int getClef() const noexcept { return clef; }
    bool getShowKeyLabel() const noexcept { return showKeyLabel; }
    bool getAccentNotes() const noexcept { return accentNotes; }
    const juce::String& getStaffFont() const noexcept { return staffFont; }
    const std::vector<int>& getNotes() const noexcept { return notes; }
    /** Where every sign goes at the current size, key and chord (what paint draws). */
    StaffEngraving engrave() const;
    /** Where the key label was drawn at the last paint; empty when hidden or not yet painted. */
    juce::Rectangle<int> getKeyLabelArea() const noexcept { return keyLabelArea; }
    /** The part of the widget the last change of notes asked to repaint (for tests). */
    juce::Rectangle<int> getLastChordRepaint() const noexcept { return lastChordRepaint; }

    /** The key menu: "Major" and "Minor" sub-menus of the 24 keys (result = key index + 1). */
    juce::PopupMenu buildKeyMenu() const;
    /** What choosing a result of the key menu does (0 = dismissed: nothing). */
    void applyKeyMenuResult (int result);

private:
    void showKeyMenu();

    std::vector<int> notes;
    ChordSpelling chord;
    int clef = 0;
    int storedKey = -1;
    bool showKeyLabel = true;
    bool accentNotes = false;
    juce::String staffFont;
    juce::Rectangle<int> keyLabelArea;
    juce::Rectangle<int> lastChordRepaint;
    float paintedGlowAmount = 0.0f; // the glow amount of the last paint
    /** Where the chord's notes, accidentals, ledger lines and glow can leave ink. */
    juce::Rectangle<int> chordInkArea() const;

    struct Glow;
    std::unique_ptr<Glow> glow; // the notes' bloom and its caches

    // The glyph boxes of the last note font: measuring lays out six glyph outlines, and the font
    // changes only with the size and the staff font, not with the chord.
    mutable juce::Font measuredFont;
    mutable StaffGlyphBoxes measuredBoxes;
    mutable bool haveMeasuredBoxes = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MusicStaffWidget)
};
