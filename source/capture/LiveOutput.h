#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Publishes the program's window, with its transparency, to other programs on the machine
    (streaming and video software) as one or two named senders: alpha mode 0 publishes straight
    alpha under the given name, 1 premultiplied alpha under the name + " Premultiplied", 2 both.
    start, stop and setCropTop are called on the message thread. */
class LiveOutput
{
public:
    virtual ~LiveOutput() = default;

    /** Starts publishing the peer's window with cropTop logical pixels cut off the top. On failure
        returns false with a whole sentence for the user in error and leaves nothing behind. */
    virtual bool start (juce::ComponentPeer* peer, int cropTop, const juce::String& senderName, int alphaMode,
                        juce::String& error) = 0;

    /** Stops publishing; returns whether a frame was published since the start (and clears that).
        Safe when not running. */
    virtual bool stop() = 0;
    virtual bool isRunning() const = 0;

    /** Whether a receiver is connected; only meaningful when reportsConnections is true. */
    virtual bool isConnected() const { return false; }
    virtual bool reportsConnections() const { return false; }

    /** A first frame has been published since the start. */
    virtual bool hasPublished() const { return false; }

    /** A new top crop for a running output, applied from the next frame. */
    virtual void setCropTop (int cropTop) { juce::ignoreUnused (cropTop); }
};

/** The live output of this platform, or null when window capture is not supported. */
std::unique_ptr<LiveOutput> createLiveOutput();

/** Whether the program's window can be captured on this system (decided once per run). */
bool windowCaptureSupported();

/** Publishes one frame of a running output of this platform now, outside its frame pace. */
void publishLiveOutputFrame (LiveOutput& output);

/** The message thread's part of such a frame alone (its copies go on on a worker thread), and the
    wait for those copies. */
void beginLiveOutputFrame (LiveOutput& output);
void waitForLiveOutputFrame (LiveOutput& output);

/** The name of the live output kind as users know it on this platform. */
juce::String liveOutputName();
