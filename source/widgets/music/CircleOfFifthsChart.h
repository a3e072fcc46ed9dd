#pragma once

#include "fx/ImageInk.h"
#include "widgets/music/CircleOfFifthsGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The drawing of the circle of fifths: twelve nodes on a ring in fifths order, the sounding
    pitch classes lit in the accent paint's colours and joined by links, the root optionally
    enlarged. Each setter repaints only when its value changes. No mouse interaction. */
class CircleOfFifthsChart : public juce::Component
{
public:
    CircleOfFifthsChart();
    ~CircleOfFifthsChart() override;

    /** Any order, duplicates allowed; kept as distinct pitch classes 0..11, ascending. A negative
        root means none; others are taken mod 12. */
    void setNotes (const std::vector<int>& pitchClasses, int root);
    void setHighlightRoot (bool on);
    void setFontName (const juce::String& name);
    void setNamingScheme (int scheme);
    void setUseSharps (bool sharps);

    /** A node's place in chart coordinates. */
    struct Node
    {
        bool ok = false;
        juce::Point<float> centre;
        float radius = 0.0f; // the plain node radius, never the enlarged root radius
    };

    /** Not ok for a pitch class outside 0..11 or when the chart is too small to draw. */
    Node nodeCentre (int pitchClass) const;

    const std::vector<int>& getPitchClasses() const noexcept { return pitchClasses; }
    int getRoot() const noexcept { return rootPitchClass; }
    bool getHighlightRoot() const noexcept { return highlightRoot; }
    const juce::String& getFontName() const noexcept { return fontName; }
    int getNamingScheme() const noexcept { return namingScheme; }
    bool getUseSharps() const noexcept { return useSharps; }

    /** Colour of a ring position: the accent paint in force at p / 11, opaque. */
    static juce::Colour positionColour (int position);

    /** The label of a pitch class in a naming scheme, with sharps or flats. */
    static juce::String nodeLabel (int pitchClass, int scheme, bool sharps);

    void paint (juce::Graphics&) override;

    /** Width of the edge fade each glow was last drawn with (for tests): node glow, link glow. */
    std::pair<int, int> glowEdgeFades() const noexcept;

    /** How many times the chart was drawn rather than taken from its picture cache (for tests). */
    int getChartRenderCount() const noexcept { return chartRenders; }

    /** The bounds of the part of the chart the last change of notes asked to repaint (for tests). */
    juce::Rectangle<int> getLastNotesRepaint() const noexcept { return lastNotesRepaint; }

    /** The rectangles the last change of notes asked to repaint: around each node lit before or
        after, and along each link between them (for tests). */
    const juce::RectangleList<int>& getLastNotesRepaintRegion() const noexcept { return lastNotesRegion; }

    /** How many unlit node pictures were drawn (for tests). */
    int getNodeFaceRenderCount() const noexcept { return nodeFaceRenders; }

    /** Whether a new picture takes its unlit nodes from their kept pictures (on by default; off
        draws every node, as at other scales; for tests and comparisons). */
    void setUseNodeFaces (bool use) noexcept { useNodeFaces = use; }

    /** Whether the CPU glows are summed from blurred masks kept per lit node and per link (on by
        default; off blurs the whole shape each time; for tests and comparisons). */
    void setGlowFromPieces (bool use) noexcept { glowFromPieces = use; }

    /** How many blurred masks of single nodes and links were made (for tests). */
    int getGlowPieceRenderCount() const noexcept;

private:
    juce::Font labelFont (float height) const;
    void paintChart (juce::Graphics&, bool withNodeFaces);
    void paintNode (juce::Graphics&, juce::Point<float> centre, float radius, int position, bool on, bool strong,
                    juce::Colour colour) const;
    const juce::Image* nodeFace (int position, juce::Point<float> centre, float radius, juce::Point<int>& at);
    juce::uint64 pictureKey() const;
    juce::uint64 nodeFaceKey() const;
    juce::RectangleList<int> litRegion (const std::vector<int>& litPitchClasses) const;

    std::vector<int> pitchClasses;
    int rootPitchClass = -1;
    bool highlightRoot = false;
    juce::String fontName;
    int namingScheme = 0;
    bool useSharps = false;

    struct Glow;
    std::unique_ptr<Glow> glow; // the node and link blooms, with their caches

    // Finished pictures of the chart by everything they depend on, newest last: a chord played
    // again (or released back to an empty chart, or a repaint under moving particles) is one blit.
    struct Picture
    {
        juce::uint64 key = 0;
        juce::Image image;
        ImageInk ink; // where the picture holds ink: its blit skips the clear middle and corners
    };
    std::vector<Picture> pictures;
    int chartRenders = 0;

    // The unlit nodes (ring, surface, label) by everything they depend on, drawn once and blitted
    // into each new picture: a new chord draws only its glow, links and lit nodes.
    struct NodeFace
    {
        juce::uint64 key = 0;
        juce::Image image;
        juce::Point<int> at; // top left in chart pixels
    };
    NodeFace nodeFaces[12];
    float paintedGlowAmount = 0.0f; // the glow amount of the last paint (the widget's own look)
    juce::Rectangle<int> lastNotesRepaint;
    juce::RectangleList<int> lastNotesRegion;
    bool useNodeFaces = true;
    bool glowFromPieces = true;
    int nodeFaceRenders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleOfFifthsChart)
};
