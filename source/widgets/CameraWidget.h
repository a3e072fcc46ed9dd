#pragma once

#include "canvas/VizWidget.h"
#include "capture/CameraCapture.h"

#include <memory>

/** The camera widget ("camera"): the live picture of one camera in a rounded panel, mirrored by
    default. It opens the camera on its first tick, takes the newest frame whenever the capture's
    counter moves, and by itself restarts a capture whose frames stopped coming, waiting longer
    each time. Without a picture it shows a status text. Replaced and unused captures go to the
    capture reaper, so closing a camera never blocks the message thread. Message thread only. */
class CameraWidget : public VizWidget
{
public:
    CameraWidget();
    ~CameraWidget() override;

    void paint (juce::Graphics& g) override;
    void tick() override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;
    bool supportsGlow() const override { return false; }

    /** Hands the current capture to the reaper and starts a new one on the chosen camera. */
    void restartCamera (bool reconnecting);
    /** Rebuilds the mirrored and the drawn picture from the newest frame. */
    void rebuildDisplayImage();

    void setMirror (bool on);
    void setCornerAmount (float amount) { cornerAmount = amount; repaint(); }
    void setDeviceName (const juce::String& name) { deviceName = name; }

    CameraCapture* getCapture() const noexcept { return capture.get(); }
    /** How many times the capture was replaced (a new one may reuse the old one's address). */
    int getCaptureGeneration() const noexcept { return captureGeneration; }
    const juce::String& getDeviceName() const noexcept { return deviceName; }
    bool isMirrored() const noexcept { return mirror; }
    float getCornerAmount() const noexcept { return cornerAmount; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    /** The status text drawn while there is no picture. */
    juce::String shownStatusText() const { return statusText.isEmpty() ? juce::String ("Starting camera...") : statusText; }
    const juce::Image& getDisplayImage() const noexcept { return displayImage; }
    bool isStarted() const noexcept { return started; }
    int getBackoffTicks() const noexcept { return backoffTicks; }

    static constexpr int stallTicksWithFrames = 240;   // 4 s at 60 Hz
    static constexpr int stallTicksWithoutFrames = 480; // 8 s at 60 Hz

private:
    std::unique_ptr<CameraCapture> capture;
    int captureGeneration = 0;
    juce::String deviceName;
    bool mirror = true;
    float cornerAmount = 0.05f;
    juce::Image rawFrame;
    juce::Image mirroredFrame;
    juce::Image displayImage;
    juce::int64 lastFrameCount = -1;
    juce::String statusText;
    bool started = false;
    double stallTicks = 0.0;
    int backoffTicks = 0;
    bool hadFrame = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CameraWidget)
};

/** A copy of the image flipped left to right, in the native image type (32-bit pixels as words).
    `reuse`, when it has the same size and format and nothing else holds it, is written over. */
juce::Image mirrorCameraImage (const juce::Image& source, juce::Image reuse = {});
