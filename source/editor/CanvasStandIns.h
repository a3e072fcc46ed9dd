#pragma once

class WidgetCanvas;

/*  A canvas step the editor needs before the canvas offers it itself; it does the plainest form
    of its job and is replaced by the canvas's own operation when that arrives:
      loadBuiltInLayout -> WidgetCanvas::loadDefaultLayout                                    */

/** The six widgets of the built-in default layout on a cleared canvas. Saves nothing. */
void loadBuiltInLayout (WidgetCanvas& canvas);
