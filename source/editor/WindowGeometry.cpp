#include "editor/WindowGeometry.h"

LayoutSizeLimits contentSizeLimitsFor (juce::Rectangle<int> userArea)
{
    LayoutSizeLimits limits;
    limits.minWidth = 460;
    limits.minHeight = 300;
    const int areaWidth = userArea.isEmpty() ? 1920 : userArea.getWidth();
    const int areaHeight = userArea.isEmpty() ? 1080 : userArea.getHeight();
    limits.maxWidth = juce::jmax (1920, areaWidth);
    limits.maxHeight = juce::jmax (1080, areaHeight);
    return limits;
}

namespace
{
int keptOnAxis (int position, int size, int areaStart, int areaSize)
{
    if (size <= areaSize && position >= areaStart)
        return juce::jmin (position, areaStart + areaSize - size);
    return areaStart;
}
} // namespace

juce::Rectangle<int> keptInsideArea (juce::Rectangle<int> window, juce::Rectangle<int> area)
{
    return window.withPosition (keptOnAxis (window.getX(), window.getWidth(), area.getX(), area.getWidth()),
                                keptOnAxis (window.getY(), window.getHeight(), area.getY(), area.getHeight()));
}

juce::Rectangle<int> userAreaFor (juce::Rectangle<int> screenBounds)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    for (const auto& display : displays.displays)
        if (display.totalArea.intersects (screenBounds) && display.totalArea.contains (screenBounds.getCentre()))
            return display.userArea;
    if (auto* main = displays.getPrimaryDisplay())
        return main->userArea;
    return {};
}

ContentAspectConstrainer::ContentAspectConstrainer() = default;
ContentAspectConstrainer::~ContentAspectConstrainer() = default;

void ContentAspectConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                           const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                           bool isStretchingBottom, bool isStretchingRight)
{
    const int top = (topBorder > 0 && topBorder < bounds.getHeight() / 3.0) ? topBorder : 0;
    const int side = (sideBorder > 0 && sideBorder < bounds.getWidth() / 3.0) ? sideBorder : 0;

    auto shrink = [top, side] (juce::Rectangle<int> r)
    {
        int w = r.getWidth() - side, h = r.getHeight() - top;
        return r.withSize (w < 2 ? 1 : w, h < 2 ? 1 : h);
    };
    auto content = shrink (bounds);
    const auto previousContent = shrink (previousBounds);

    juce::ComponentBoundsConstrainer::checkBounds (content, previousContent, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);

    // The content rectangle shares the window's top-left corner, and JUCE keeps the previous
    // content's far edges when a near edge is dragged; giving the borders back without moving
    // the corner therefore keeps the window's far edges exactly where they were. (Moving the
    // corner by the border here would walk the bottom or right edge away by the border's size on
    // every drag step.)
    content.setSize (content.getWidth() + side, content.getHeight() + top);
    bounds = content;
}
