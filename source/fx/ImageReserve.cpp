#include "fx/ImageReserve.h"

#include "capture/ImageClear.h"
#include "engine/BackgroundJobs.h"

#include <mutex>
#include <vector>

struct ImageReserve::State
{
    std::mutex lock;
    juce::Image::PixelFormat format = juce::Image::ARGB;
    int width = 0, height = 0;
    int toMake = 0;         // images still to make at that size
    bool making = false;    // a job is queued or running
    std::vector<juce::Image> images;
};

ImageReserve::ImageReserve (juce::Image::PixelFormat format) : state (std::make_shared<State>())
{
    state->format = format;
}

// The job holds the state too: a job still running makes nothing more, and drops the image it
// is making before it ends; the images held go now.
ImageReserve::~ImageReserve()
{
    std::vector<juce::Image> dropped;
    const std::lock_guard<std::mutex> hold (state->lock);
    state->toMake = 0;
    dropped.swap (state->images);
}

void ImageReserve::ask (int width, int height, int count)
{
    if (width <= 0 || height <= 0 || count <= 0)
        return;
    std::vector<juce::Image> dropped;
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        if (width == state->width && height == state->height)
            return;
        dropped.swap (state->images);
        state->width = width;
        state->height = height;
        state->toMake = count;
        if (state->making)
            return;
        state->making = true;
    }
    harmolux::runBackgroundJob ([state = state]
    {
        for (;;)
        {
            int w = 0, h = 0;
            {
                const std::lock_guard<std::mutex> hold (state->lock);
                if (state->toMake <= 0)
                {
                    state->making = false;
                    return;
                }
                w = state->width;
                h = state->height;
            }
            auto image = makeBackedClearImage (w, h, state->format);
            const std::lock_guard<std::mutex> hold (state->lock);
            // A size asked for meanwhile starts its own count; this image is then dropped.
            if (w == state->width && h == state->height && state->toMake > 0)
            {
                state->images.push_back (std::move (image));
                --state->toMake;
            }
        }
    });
}

juce::Image ImageReserve::take (int width, int height)
{
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        if (width == state->width && height == state->height && ! state->images.empty())
        {
            auto image = std::move (state->images.back());
            state->images.pop_back();
            return image;
        }
    }
    return juce::Image (state->format, juce::jmax (1, width), juce::jmax (1, height), true, juce::SoftwareImageType());
}

int ImageReserve::ready() const
{
    const std::lock_guard<std::mutex> hold (state->lock);
    return (int) state->images.size();
}
