// Live snapping while a frame is dragged or resized with grid snapping off: edges and centres
// line up with the canvas thirds and halves and with the other frames, a frame between two
// neighbours is centred when the gaps nearly match, and sizes become equal when they nearly are.

#include "canvas/MathHelpers.h"
#include "canvas/WidgetCanvas.h"

#include <cmath>

namespace
{
constexpr float snapThreshold = 6.0f;
constexpr float equalGapTolerance = 12.0f;
constexpr float untested = 1.0e9f;      // a gap no neighbour has been found for yet
constexpr float neighbourLimit = 1.0e8f; // a neighbour counts only below this gap

void addCanvasLines (std::vector<SnapCandidate>& out, float extent, float across)
{
    for (const float f : { 0.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f })
        out.push_back ({ f == 1.0f ? extent : extent * f, 0.0f, across });
}
} // namespace

float WidgetCanvas::nearestSnap (const std::vector<SnapCandidate>& candidates, bool vertical, float a, float b,
                                 float c, bool testA, bool testB, bool testC)
{
    float best = snapThreshold + 1.0f;
    float offset = 0.0f;
    const SnapCandidate* winner = nullptr;

    for (const auto& candidate : candidates)
    {
        const float values[] = { a, b, c };
        const bool tested[] = { testA, testB, testC };
        for (int i = 0; i < 3; ++i)
        {
            if (! tested[i])
                continue;
            const float d = candidate.position - values[i];
            // Strictly smaller: among equal distances the earlier candidate (canvas lines come
            // before frame lines) and the earlier edge win.
            if (std::abs (d) <= snapThreshold && std::abs (d) < best)
            {
                best = std::abs (d);
                offset = d;
                winner = &candidate;
            }
        }
    }

    if (winner == nullptr)
        return 0.0f;

    guides.push_back ({ vertical, winner->position, winner->start, winner->end });
    snapped = true;
    return offset;
}

void WidgetCanvas::dragStep (WidgetFrame* frame)
{
    if (! contains (frame))
        return;
    const auto b = frame->getBounds();

    // Widgets anchored to this one follow its columns live, in every mode.
    if (frame->widget != nullptr && frame->widget->uid.isNotEmpty())
        for (auto* other : frames)
            if (other != frame && other->widget != nullptr && other->widget->getAnchorUid() == frame->widget->uid)
                other->setBounds (b.getX(), other->getY(), b.getWidth(), other->getHeight());

    guides.clear();
    gapMarkers.clear();
    snapped = false;

    if (! editMode || frame->snapSuppressed || snapToGrid)
    {
        repaint();
        return;
    }

    const bool moving = frame->dragZones == 0;
    const bool group = moving && selection.size() > 1;
    auto isOther = [&] (WidgetFrame* f) { return f != frame && ! (group && selection.contains (f)); };

    float x = (float) b.getX(), y = (float) b.getY(), w = (float) b.getWidth(), h = (float) b.getHeight();
    const auto W = (float) getWidth(), H = (float) getHeight();

    // The candidate lists are rebuilt at every step; their storage is kept between steps.
    snapXs.clear();
    snapYs.clear();
    addCanvasLines (snapXs, W, H);
    addCanvasLines (snapYs, H, W);
    for (auto* other : frames)
    {
        if (! isOther (other))
            continue;
        const auto o = other->getBounds().toFloat();
        const float ox = o.getX(), oy = o.getY(), ow = o.getWidth(), oh = o.getHeight();
        const float ys = juce::jmin (y, oy), ye = juce::jmax (y + h, oy + oh);
        const float xs = juce::jmin (x, ox), xe = juce::jmax (x + w, ox + ow);
        for (const float px : { ox, ox + ow / 2.0f, ox + ow })
            snapXs.push_back ({ px, ys, ye });
        for (const float py : { oy, oy + oh / 2.0f, oy + oh })
            snapYs.push_back ({ py, xs, xe });
    }

    float L = x, T = y;
    if (! moving)
    {
        const int z = frame->dragZones;
        const bool left = (z & WidgetFrame::zoneLeft) != 0, right = (z & WidgetFrame::zoneRight) != 0;
        const bool top = (z & WidgetFrame::zoneTop) != 0, bottom = (z & WidgetFrame::zoneBottom) != 0;
        const float R = x + w, B = y + h;

        if (left)
        {
            L += nearestSnap (snapXs, true, L, 0, 0, true, false, false);
            w = juce::jmax (0.0f, R - L);
        }
        if (right)
        {
            const float r = L + w + nearestSnap (snapXs, true, L + w, 0, 0, true, false, false);
            L = juce::jmin (L, r);
            w = r - L;
        }
        if (top)
        {
            T += nearestSnap (snapYs, false, T, 0, 0, true, false, false);
            h = juce::jmax (0.0f, B - T);
        }
        if (bottom)
        {
            const float bb = T + h + nearestSnap (snapYs, false, T + h, 0, 0, true, false, false);
            T = juce::jmin (T, bb);
            h = bb - T;
        }

        // Equal sizes: a nearly equal neighbour's size is taken; the grabbed edge moves.
        for (auto* other : frames)
        {
            if (! isOther (other))
                continue;
            const auto ow = (float) other->getWidth(), oh = (float) other->getHeight();
            if ((left || right) && std::abs (w - ow) <= snapThreshold)
            {
                if (left && ! right)
                    L += w - ow;
                w = ow;
                snapped = true;
            }
            if ((top || bottom) && std::abs (h - oh) <= snapThreshold)
            {
                if (top && ! bottom)
                    T += h - oh;
                h = oh;
                snapped = true;
            }
        }
    }
    else
    {
        L += nearestSnap (snapXs, true, L, L + w / 2.0f, L + w, true, true, true);
        T += nearestSnap (snapYs, false, T, T + h / 2.0f, T + h, true, true, true);

        // Equal gaps: centred between the nearest left and right neighbours on the same band.
        float leftGap = untested, rightGap = untested;
        const WidgetFrame* leftFrame = nullptr;
        const WidgetFrame* rightFrame = nullptr;
        for (auto* other : frames)
        {
            if (! isOther (other))
                continue;
            const auto o = other->getBounds().toFloat();
            if (! (o.getY() < T + h && T < o.getBottom()))
                continue;
            if (o.getRight() <= L + snapThreshold)
            {
                const float gap = L - o.getRight();
                if (gap < leftGap)
                {
                    leftGap = gap;
                    leftFrame = other;
                }
            }
            else if (o.getX() >= L + w - snapThreshold)
            {
                const float gap = o.getX() - (L + w);
                if (gap < rightGap)
                {
                    rightGap = gap;
                    rightFrame = other;
                }
            }
        }
        if (leftFrame != nullptr && rightFrame != nullptr && leftGap < neighbourLimit && rightGap < neighbourLimit
            && std::abs (leftGap - rightGap) <= equalGapTolerance)
        {
            const float leftEdge = (float) leftFrame->getRight(), rightEdge = (float) rightFrame->getX();
            L = (rightEdge + leftEdge - w) / 2.0f;
            snapped = true;
            const float markerY = T + h / 2.0f - 2.0f;
            gapMarkers.push_back ({ (leftEdge + L) / 2.0f - 3.0f, markerY, 6.0f, 4.0f });
            gapMarkers.push_back ({ (L + w + rightEdge) / 2.0f - 3.0f, markerY, 6.0f, 4.0f });
        }
    }

    auto whole = [] (float v) { return harmolux::roundHalfEvenToInt ((double) v); };
    frame->setBounds (whole (L), whole (T), whole (w), whole (h));

    // A moved group follows the dragged frame pixel for pixel.
    if (group && selection.contains (frame))
    {
        const auto delta = frame->getPosition() - frame->groupDragBounds.getPosition();
        for (auto* other : selection)
            if (other != frame)
                other->setBounds (other->groupDragBounds + delta);
    }
    repaint();
}
