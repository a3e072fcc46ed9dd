#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One camera of the camera list. */
struct CameraDevice
{
    /** What the user sees and what the camera widget stores: the name, with " (2)", " (3)", ...
        when earlier entries of the sorted list have the same name. */
    juce::String label;
    /** The device's own name; "Camera" when it has none. */
    juce::String name;
    /** The stable path the capture opens the camera by (a /dev/v4l/by-id link when there is
        one, else the device node). */
    juce::String symbolicLink;
};

/** Turns the devices as the platform found them (in any order, labels empty) into the camera
    list: nameless devices become "Camera", devices without a link are left out, the rest are
    sorted by link ignoring case and labelled. The same set of devices always gives the same
    indexes and labels, whatever order the platform listed them in. */
std::vector<CameraDevice> orderCameraList (std::vector<CameraDevice> found);

/** The camera list, built anew on every call from the camera backend in use. Any thread. */
std::vector<CameraDevice> enumerateCameras();

/** The labels of the camera list, in list order. */
juce::StringArray listCameraNames();

/** The sentence for an error number met while opening a camera. */
juce::String cameraOpenErrorText (int errorNumber);

/** The sentence for an error number met while reading frames from a running camera. */
juce::String cameraReadErrorText (int errorNumber);

/** "(0x" + the number as eight lower-case hexadecimal digits + ")". */
juce::String cameraErrorCode (int errorNumber);
