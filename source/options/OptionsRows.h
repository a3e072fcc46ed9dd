#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ToggleSwitch;

/*  The rows every options page is built from: a layout cursor that takes rows off the top of the
    remaining page area and collects what the page paints (cards, text blocks) and shows
    (components, toggle hits). Plain rectangles and strings; message thread only. */

struct OptionsCard
{
    juce::Rectangle<int> bounds;
    juce::String title; // empty for an untitled card
    std::vector<int> dividers;
};

struct OptionsTextBlock
{
    int kind = 0; // 0 toggle-row text, 1 note, 2 callout
    juce::Rectangle<int> bounds;
    juce::String title, body;
};

struct OptionsToggleHit
{
    juce::Rectangle<int> bounds;
    ToggleSwitch* toggle = nullptr;
};

/** What one build of a page produced. */
struct OptionsPageParts
{
    std::vector<OptionsCard> cards;
    std::vector<OptionsTextBlock> textBlocks;
    std::vector<OptionsToggleHit> toggleHits;
    std::vector<juce::Component*> shown;

    void clear();
    /** Sets the bounds and lists the component as shown on the page. */
    void showOnPage (juce::Component& component, juce::Rectangle<int> bounds);
};

/** The layout cursor handed to a page builder. */
struct OptionsPageLayout
{
    OptionsPageLayout (juce::Rectangle<int>& pageArea, OptionsPageParts& pageParts) : area (pageArea), parts (pageParts) {}

    juce::Rectangle<int>& area;
    OptionsPageParts& parts;
    int sectionTop = 0;
    juce::String sectionTitle;
    std::vector<int> dividers;
    bool firstRow = true;

    void beginSection (const juce::String& title);
    /** Takes a row (recording a divider above it unless it is the card's first) and returns
        its inner rectangle. */
    juce::Rectangle<int> nextRow (int height);
    juce::Rectangle<int> nextRowWithoutDivider (int height);
    /** Closes the card and returns its bounds. */
    juce::Rectangle<int> endSection();
    /** An information box outside any card. */
    void addCallout (const juce::String& text);
    /** A note row inside a card; returns the rectangle of the optional button at its right
        (empty when buttonWidth is not positive). */
    juce::Rectangle<int> addNote (const juce::String& text, int buttonWidth);
    /** A switch at the row's right with its title and blurb to the left; a press on the text
        flips the switch too. */
    void addToggleRow (juce::Rectangle<int> inner, const juce::String& title, const juce::String& blurb,
                       ToggleSwitch& toggle);

private:
    juce::Rectangle<int> takeRow (int height, bool divider);
};

/** Height of the lines `text` wraps into at `width` (fitted text, at most 20 lines): 0 for an
    empty text or no width, else the line count times round (1.22 x font height). */
int measureTextHeight (const juce::Font& font, const juce::String& text, int width);
/** The same measure with another line limit. */
int wrappedTextHeight (const juce::Font& font, const juce::String& text, int width, int maxLines);
/** The height a toggle row needs for its blurb at an inner width. */
int toggleRowHeight (const juce::String& blurb, int innerWidth);
/** The height of a small hint label. */
int hintHeight (const juce::String& text, int width);
/** A label and a control side by side in a row; shares the row when it is too narrow for both. */
void placeLabelAndControl (OptionsPageParts& parts, juce::Rectangle<int> inner, juce::Component& label, int labelWidth,
                           juce::Component& control, int controlWidth);
