#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct PaletteCategory
{
    juce::String title;
    std::vector<std::pair<juce::String, juce::String>> items; // caption, type id
};

struct PaletteHeader
{
    juce::Rectangle<int> area;
    juce::String text;
};

/** The "Add widget" card over the canvas: a title, a close mark and a scrolling list of tiles,
    one per widget type under three headings. It keeps its own captions and type ids; clicks go
    out through onAddWidget and onClose, and what happens then is the editor's. Message thread
    only. */
class WidgetPalette : public juce::Component
{
public:
    class Tile : public juce::Button
    {
    public:
        explicit Tile (const juce::String& caption);
        void paintButton (juce::Graphics&, bool over, bool down) override;
    };

    class Content : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        const std::vector<PaletteCategory>* categories = nullptr;
        std::function<void (const juce::String&)> onAdd;
        std::vector<std::unique_ptr<Tile>> tiles;
        std::vector<PaletteHeader> headers;
    };

    WidgetPalette();
    ~WidgetPalette() override;

    std::function<void (const juce::String&)> onAddWidget;
    std::function<void()> onClose;

    std::vector<PaletteCategory> categories;
    std::unique_ptr<Content> content;
    juce::Viewport viewport;
    juce::Rectangle<int> closeArea;

    /** Title area, every category's rows and the bottom margin: 675 for the catalogue. */
    int getPreferredHeight() const;
    /** The tile of that type id, or null. */
    Tile* tileFor (const juce::String& typeId) const;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    std::vector<juce::String> tileTypes; // parallel to content->tiles
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetPalette)
};
