#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** What finishing a stopped take's file needs. */
struct TakeRemuxSettings
{
    juce::File take;              // the fragmented file as recorded; replaced by the ordinary one
    bool mov = false;             // a QuickTime take (ProRes or Animation): one picture per frame
    int framesPerSecond = 60;
    juce::String ffmpegPath;
    juce::File guardProgram;      // what ffmpeg runs under (HarmoluxEncoderGuard)
    int stallMs = 60000;          // give up when the new file has not grown for this long
};

/** Turns a take stopped on purpose into an ordinary file with one index of every sample: its
    fragments are copied (not encoded again) by ffmpeg into a new file beside it, a QuickTime
    take's pictures are then repeated in its index so that every frame of its rate has one, and the
    new file replaces the take only once all of that succeeded. A take cut short before this (a
    killed program) stays fragmented, which is what lets it open at all. progress goes from 0 to 1
    as the new file grows. False with the reason when the take was left as it was. Blocks: runs on
    the take's finishing thread. */
bool remuxStoppedTake (const TakeRemuxSettings& settings, std::atomic<float>& progress, juce::String& why);
