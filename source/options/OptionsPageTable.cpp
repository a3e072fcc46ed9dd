/*
 * Holds the list of options pages and turns a search query into placed sidebar entries. The search
 * walks the table in order, keeps the rows that match each token, puts a group's caption before
 * its first surviving row, and finally clamps the scroll and shifts the whole list by it. The
 * table is built once, on first use, and callers share it by reference.
 */
#include "options/OptionsPageTable.h"

// The id is both the row's index and the case number in OptionsPanel::buildPage, so inserting or
// moving a row means renumbering there as well. The panel also tests ids directly when it paints.
const std::array<OptionsPageInfo, 12>& optionsPageTable()
{
    static const std::array<OptionsPageInfo, 12> table { {
        { "Audio & MIDI", 0, "Devices", "Audio hardware, metering sources and MIDI routing.",
          "driver output input sample rate buffer midi meter source desktop microphone loopback asio coreaudio wasapi track alsa jack" },
        { nullptr, 1, "Metronome", "Tempo, click sound and where the click is heard.",
          "bpm beat subdivision downbeat accent click tap host sync transport" },
        { "Capture", 2, "Audio recording", "Capture what you play and drop it into a DAW.",
          "take clip wav bit depth format save folder clipboard sync latency trim tracks stems grab" },
        { nullptr, 3, "Video & streaming", "Record the window, or send it live to another app.",
          "mov mp4 fps frame rate resolution alpha transparent codec prores hevc bitrate budget size syphon spout obs "
          "resolume touchdesigner notch live output alpha straight premultiplied premultiply" },
        { "Chords", 4, "Detection", "How what you play becomes a chord name.",
          "sustain pedal hold last chord latch freeze persist staccato fade pale dim bass note root inversion slash "
          "reading analysis detect" },
        { nullptr, 5, "Chord definitions", "Labels you've defined for specific voicings. Each one applies in every key.",
          "definition dictionary custom label rename override symbol voicing shape alternate reading name spelling "
          "correct wrong" },
        { "Appearance", 6, "Interface", "Theme, accent and what sits behind your widgets.",
          "dark light mode colour color accent backdrop background picture image fit dim glow bloom transparent chroma "
          "key green screen gradient ramp stops gpu graphics card acceleration performance effects particles sparks "
          "frame rate fps refresh 60 120 144 hz smooth streaks embers fireworks shockwave" },
        { nullptr, 7, "Meter gradient", "The colour ramp every meter and spectrum draws with.",
          "colour color map palette ramp gradient magma viridis ice mono neon spectrum spectrogram heatmap visualizer "
          "visualiser" },
        { nullptr, 8, "Text & notes", "Fonts and how notes are spelled.",
          "font typeface interface note chord names spelling solfege solfege english ui size scale plex" },
        { "Workspace", 9, "Layout", "Spacing for the widget canvas.", "canvas grid gutter columns rows spacing" },
        { nullptr, 10, "Status bar", "The slim readout above the keyboard.",
          "items record grab sustain midi key tempo player preview" },
        { "Support", 11, "About", "Help, privacy and the people whose work Harmolux builds on.",
          "about help support version bug report feedback updates acknowledgments acknowledgements credits notices "
          "licences licenses privacy usage data analytics telemetry" },
    } };
    return table;
}

std::vector<OptionsSidebarItem> searchOptionsPages (const juce::String& query, int left, int top, int sidebarHeight,
                                                    int& scroll)
{
    juce::StringArray tokens;
    tokens.addTokens (query, " \n\r\t", {});
    tokens.removeEmptyStrings();

    std::vector<OptionsSidebarItem> items;
    // The list starts 96 below the card's top, under the search box.
    const int startY = top + 96;
    int y = startY;
    juce::String pendingCaption;
    for (const auto& row : optionsPageTable())
    {
        // A caption waits here until a row of its group matches. For "bpm", Devices fails but
        // Metronome still gets "Audio & MIDI" above it; a group with no match has its caption
        // overwritten by the next one.
        if (row.group != nullptr)
            pendingCaption = row.group;
        // Only title and keywords are searched, not the blurb or the group caption. Tokens match
        // anywhere inside a word, so "stream" finds "streaming".
        const auto haystack = (juce::String (row.title) + " " + row.keywords).toLowerCase();
        bool matches = true;
        for (const auto& token : tokens)
            if (! haystack.contains (token))
            {
                matches = false;
                break;
            }
        if (! matches)
            continue;
        if (pendingCaption.isNotEmpty())
        {
            // Captions after the first get 8 extra pixels above. Each takes 20 in the list for a
            // height of 16, and each page row takes 34 for a height of 32.
            const int gap = items.empty() ? 0 : 8;
            items.push_back ({ 1, { left + 12, y + gap, 186, 16 }, pendingCaption, -1 });
            y += gap + 20;
            pendingCaption.clear();
        }
        items.push_back ({ 0, { left + 10, y, 188, 32 }, row.title, row.id });
        y += 34;
    }

    // The clamp needs the list's height, so the entries are laid out unscrolled and moved after.
    const int lowest = juce::jmin (0, sidebarHeight - (y - startY) - 62);
    // The full list is 12 * 34 + 20 + 5 * 28 = 568 high. In a sidebar of 460 the lowest scroll is
    // 460 - 568 - 62 = -170, which ends the list 8 pixels above the sidebar's bottom. A list that
    // fits gives a limit of 0 and cannot scroll.
    scroll = juce::jlimit (lowest, 0, scroll);
    for (auto& item : items)
        item.bounds.translate (0, scroll);
    return items;
}

// Lets the Return key tell a single hit from several, since a single hit also brings its caption
// into the list.
int countPageEntries (const std::vector<OptionsSidebarItem>& items)
{
    int count = 0;
    for (const auto& item : items)
        count += item.kind == 0 ? 1 : 0;
    return count;
}
