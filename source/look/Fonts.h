#pragma once

#include <juce_graphics/juce_graphics.h>

/*  How every control, widget and dialog asks for text: a family name, a height and a CSS-style
    weight (400, 500, 600, 700) become a juce::Font, following the user's font choices.
    Message thread only. The embedded faces come from FontRegistry (load it first; the
    look-and-feel does). */

/** Family name of the embedded sans Regular, or "Avenir Next" when it is missing. */
juce::String sansFamilyName();

/** Family name of the embedded mono Regular, or "IBM Plex Mono" when it is missing. */
juce::String monoFamilyName();

/** A font of that typeface and height; a null typeface gives the system "Avenir Next", plain. */
juce::Font fontFromTypeface (juce::Typeface::Ptr typeface, float height);

/** The general lookup. The embedded sans for an empty family, sansFamilyName() or
    "IBM Plex Sans"; the embedded mono for monoFamilyName() or "IBM Plex Mono"; otherwise the
    installed family, bold from weight 600 up and plain below (so 500 is plain). Names compare
    exactly, case included. */
juce::Font fontForFamily (const juce::String& family, float height, int weight);

/** Interface text: the user's interface font when set, else the embedded sans. */
juce::Font uiFont (float height, int weight = 400);

/** Interface numbers and codes: the user's interface font when set, else the embedded mono. */
juce::Font uiMonoFont (float height, int weight = 400);

/** Widget text: the layout's widget font when set, else the embedded sans. */
juce::Font noteFont (float height, int weight = 400);

/** Widget numbers: the layout's widget font when set, else the embedded mono. */
juce::Font noteMonoFont (float height, int weight = 400);

/** A control's own font name when not empty, else noteMonoFont(). */
juce::Font monoFontFor (const juce::String& family, float height, int weight = 400);

/** The interface font at weight 600 when one is set, else the embedded sans SemiBold (then
    Medium, then Regular). */
juce::Font appFontSemiBold (float height);

/** Petaluma when the name is exactly "Petaluma", Bravura otherwise. */
juce::Font musicFont (float height, const juce::String& name);

/** "Bravura", "Petaluma": the staff widget's font menu. */
juce::StringArray musicFontNames();

/** The font menu of the inspector and options page: the embedded sans and mono families first,
    then every installed family not already listed. */
juce::StringArray fontFamilyChoices();

/** The interface font family (preference `globalFont`); empty means the embedded sans. */
const juce::String& appFontName();
void setAppFontName (const juce::String& family);
juce::String copyAppFontName();

/** The default widget font family (layout attribute `noteFont`); empty means embedded. */
const juce::String& noteFontName();
void setNoteFontName (const juce::String& family);
