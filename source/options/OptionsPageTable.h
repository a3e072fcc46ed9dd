#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

/*  The options window's twelve pages in sidebar order, and the sidebar's search over them.
    Pure data and geometry, message thread only. */

struct OptionsPageInfo
{
    const char* group;    // caption that starts a group; nullptr continues the group above
    int id;               // equals the row's index
    const char* title;
    const char* blurb;
    const char* keywords; // words separated by single blanks
};

/** The table, in sidebar order. */
const std::array<OptionsPageInfo, 12>& optionsPageTable();

struct OptionsSidebarItem
{
    int kind = 0; // 0 page entry, 1 group caption
    juce::Rectangle<int> bounds;
    juce::String text;
    int pageId = -1;
};

/** The sidebar entries for a query (already trimmed and lower-cased) with the card's top-left
    corner at (left, top) and a sidebar that tall. `scroll` is clamped into its allowed range on
    the way. Every blank-separated token must occur in the row's title and keywords; no tokens
    lists every row. */
std::vector<OptionsSidebarItem> searchOptionsPages (const juce::String& query, int left, int top, int sidebarHeight,
                                                    int& scroll);

/** How many page entries a list holds (group captions are not counted). */
int countPageEntries (const std::vector<OptionsSidebarItem>& items);
