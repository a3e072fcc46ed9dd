#pragma once

/** The region of the window a take copies and the size it encodes, in physical pixels. */
struct CaptureGeometry
{
    int itemWidth = 0, itemHeight = 0; // the window, rounded down to even sizes
    int crop = 0;                      // rows cut off the top (even)
    int width = 0, height = 0;         // the copied region below the crop
    int outputWidth = 0, outputHeight = 0;
    bool tooSmall = true;              // a side below 2 pixels: the take is refused
};

/** The geometry of a window of windowWidth x windowHeight physical pixels at this display scale:
    topCrop logical pixels (times the scale, rounded, even) come off the top, and targetHeight,
    when above 0 and below the region's shorter side, scales that side down to it. */
inline CaptureGeometry captureGeometry (int windowWidth, int windowHeight, double scale, int topCrop, int targetHeight)
{
    CaptureGeometry g;
    g.itemWidth = windowWidth > 0 ? windowWidth & ~1 : 0;
    g.itemHeight = windowHeight > 0 ? windowHeight & ~1 : 0;
    if (topCrop >= 1)
    {
        int c = (int) ((double) topCrop * (scale > 0.0 ? scale : 1.0) + 0.5);
        if (c < 0)
            c = 0;
        const int most = g.itemHeight - 2;
        g.crop = (c < most ? c : (most > 0 ? most : 0)) & ~1;
    }
    g.width = g.itemWidth;
    g.height = g.itemHeight - g.crop;
    g.outputWidth = g.width;
    g.outputHeight = g.height;
    const int shorter = g.width < g.height ? g.width : g.height;
    if (targetHeight > 0 && targetHeight < shorter)
    {
        g.outputWidth = (int) ((double) g.width * targetHeight / shorter + 0.5);
        g.outputHeight = (int) ((double) g.height * targetHeight / shorter + 0.5);
    }
    g.width &= ~1;
    g.height &= ~1;
    g.outputWidth &= ~1;
    g.outputHeight &= ~1;
    g.tooSmall = g.width < 2 || g.height < 2 || g.outputWidth < 2 || g.outputHeight < 2;
    return g;
}
