/*
 * Shows one pitch class as a key name on a badge, renewing the text when the music or the spelling
 * changes.
 */
#include "widgets/music/KeyBadgeWidget.h"

#include "widgets/music/MusicInk.h"
#include "widgets/music/PitchClassLabels.h"

KeyBadgeWidget::KeyBadgeWidget()
{
    badge.setLargePadding();
    badge.setInterceptsMouseClicks (false, false); // presses reach the widget (and its frame)
    addAndMakeVisible (badge);
}

void KeyBadgeWidget::setMusicSnapshot (const MusicSnapshot& snapshot)
{
    // The root wins; without one the first listed pitch class is used, and -1 marks an empty list.
    // Root -1 with {4, 7} yields 4.
    pitchClass = snapshot.root >= 0 ? snapshot.root
                 : snapshot.pitchClasses.empty() ? -1
                                                 : snapshot.pitchClasses.front();
    refresh();
}

void KeyBadgeWidget::spellingChanged()
{
    refresh();
}

void KeyBadgeWidget::fontChanged()
{
    badge.setFontName (fontName);
}

void KeyBadgeWidget::resized()
{
    badge.setBounds (getLocalBounds());
}

void KeyBadgeWidget::refresh()
{
    badge.setKeyText (keyBadgeText (pitchClass, widgetNamingScheme (noteNames), keyIndex));
}
