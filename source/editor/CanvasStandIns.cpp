/*
 * Replaces the canvas's frames with a fixed table of six and then lays them out together.
 */
#include "editor/CanvasStandIns.h"

#include "canvas/WidgetCanvas.h"

void loadBuiltInLayout (WidgetCanvas& canvas)
{
    canvas.clearFrames();
    struct Cell
    {
        const char* type;
        float gx, gy, gw, gh;
    };
    // Type, x, y, width, height: the keyboard starts at 6.5 and is 1.5 high, ending at 8.
    for (const auto& c : { Cell { "keyBadge", 0, 0, 2, 1 }, Cell { "chordName", 3, 0, 6, 2 },
                           Cell { "circleOfFifths", 0, 2, 4, 4 }, Cell { "chromaticStrip", 4, 3, 8, 1 },
                           Cell { "notePills", 4, 4, 8, 1 }, Cell { "keyboard", 0, 6.5f, 12, 1.5f } })
        canvas.createFrame (c.type, c.gx, c.gy, c.gw, c.gh, {});
    canvas.layoutFrames();
}
