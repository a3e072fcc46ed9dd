/*
 * Turns the devices a backend finds into a sorted, labelled camera list, and error numbers into
 * sentences for the user. The name list goes through the same ordering function the capture uses,
 * so an index means the same camera in both while the set of devices is unchanged.
 */
#include "capture/CameraDevices.h"

#include "capture/CameraBackend.h"

#include <algorithm>
#include <cerrno>

std::vector<CameraDevice> orderCameraList (std::vector<CameraDevice> found)
{
    std::vector<CameraDevice> list;
    list.reserve (found.size());
    for (auto& device : found)
    {
        if (device.symbolicLink.isEmpty())
            continue; // nothing to open it by
        if (device.name.isEmpty())
            device.name = "Camera";
        device.label.clear();
        list.push_back (std::move (device));
    }

    // Must come before labelling, since the number in a label counts earlier entries. Sorting by
    // link keeps cameras that share a name in a fixed order.
    std::sort (list.begin(), list.end(), [] (const CameraDevice& a, const CameraDevice& b)
               { return a.symbolicLink.compareIgnoreCase (b.symbolicLink) < 0; });

    for (size_t i = 0; i < list.size(); ++i)
    {
        // Compares names, not finished labels: three devices named "Cam" count 0, 1 and 2 earlier
        // ones and become "Cam", "Cam (2)" and "Cam (3)".
        int earlier = 0;
        for (size_t j = 0; j < i; ++j)
            if (list[j].name == list[i].name)
                ++earlier;
        list[i].label = earlier == 0 ? list[i].name : list[i].name + " (" + juce::String (earlier + 1) + ")";
    }
    return list;
}

std::vector<CameraDevice> enumerateCameras()
{
    return orderCameraList (cameraBackend().findCameras());
}

juce::StringArray listCameraNames()
{
    juce::StringArray names;
    for (const auto& device : enumerateCameras())
        names.add (device.label);
    return names;
}

juce::String cameraErrorCode (int errorNumber)
{
    // 5 becomes (0x00000005) and -1 becomes (0xffffffff).
    return "(0x" + juce::String::toHexString ((juce::uint32) errorNumber).paddedLeft ('0', 8) + ")";
}

juce::String cameraOpenErrorText (int errorNumber)
{
    switch (errorNumber)
    {
        case EACCES:
        case EPERM:
            return "Harmolux may not use the camera. Add your user to the video group, then log in again.";
        case EBUSY:
            return "The camera is in use by another app. Close it and try again.";
        case ENODEV:
        case ENOENT:
            return "The camera is unavailable -- it may have been disconnected.";
        default:
            return "Could not open the camera " + cameraErrorCode (errorNumber) + ".";
    }
}

juce::String cameraReadErrorText (int errorNumber)
{
    if (errorNumber == ENODEV)
        return "The camera was disconnected.";
    return "The camera stopped delivering frames " + cameraErrorCode (errorNumber) + ".";
}
