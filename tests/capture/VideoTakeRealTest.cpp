// Real window video takes under Xvfb with Debian's ffmpeg, checked with ffprobe: the editor on the
// Wide Layout with tones in the video ring, and a half-transparent window for the alpha codecs.
// A frame of every take is saved as PNG into the test output folder.

#include "capture/AlphaVideoEncoder.h"
#include "capture/LinuxVideoRecorder.h"
#include "capture/MovieSampleTable.h"
#include "editor/EditorRig.h"
#include "support/BusyLoops.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"
#include "support/XTestPointer.h"
#include "widgets/music/VorlaKeyboardComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <set>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace
{
using editortest::EditorRig;

struct StreamInfo
{
    juce::String type, codec, rate;
    double duration = 0.0, start = 0.0;
};

std::vector<StreamInfo> probeStreams (const juce::File& f)
{
    const auto json = juce::JSON::parse (harmolux::test::toolOutput ({ "ffprobe", "-v", "error", "-show_entries",
                                                "stream=codec_type,codec_name,r_frame_rate,duration,start_time", "-of", "json",
                                                f.getFullPathName() }));
    std::vector<StreamInfo> out;
    if (auto* streams = json["streams"].getArray())
        for (const auto& s : *streams)
            out.push_back ({ s["codec_type"].toString(), s["codec_name"].toString(), s["r_frame_rate"].toString(),
                             s["duration"].toString().getDoubleValue(), s["start_time"].toString().getDoubleValue() });
    return out;
}

juce::File scratch (const juce::String& name)
{
    return harmolux::test::testHome().getChildFile (name);
}

/** The dominant frequency of one audio stream, from its zero crossings past the first half second. */
double toneOf (const juce::File& f, int audioStream)
{
    const auto raw = scratch ("tone.f32");
    harmolux::test::toolOutput ({ "ffmpeg", "-v", "error", "-y", "-i", f.getFullPathName(), "-map", "0:a:" + juce::String (audioStream), "-ac", "1",
           "-ar", "48000", "-f", "f32le", raw.getFullPathName() });
    juce::MemoryBlock block;
    raw.loadFileAsData (block);
    const auto* s = static_cast<const float*> (block.getData());
    const auto n = (int) (block.getSize() / sizeof (float));
    int crossings = 0, first = 24000, last = n - 4800;
    for (int i = first + 1; i < last; ++i)
        if ((s[i - 1] < 0.0f) != (s[i] < 0.0f))
            ++crossings;
    return last > first ? crossings / 2.0 / ((last - first) / 48000.0) : 0.0;
}

/** One decoded frame as RGBA bytes (and a PNG of it for a person to look at). */
juce::MemoryBlock frameOf (const juce::File& f, const juce::String& pngName, double at = 0.5)
{
    harmolux::test::toolOutput ({ "ffmpeg", "-v", "error", "-y", "-ss", juce::String (at), "-i", f.getFullPathName(), "-frames:v", "1",
           harmolux::test::testOutputDir().getChildFile (pngName).getFullPathName() });
    const auto raw = scratch ("frame.rgba");
    harmolux::test::toolOutput ({ "ffmpeg", "-v", "error", "-y", "-ss", juce::String (at), "-i", f.getFullPathName(), "-frames:v", "1", "-f", "rawvideo",
           "-pix_fmt", "rgba", raw.getFullPathName() });
    juce::MemoryBlock block;
    raw.loadFileAsData (block);
    return block;
}

/** Writes the two record tracks' tones (440 Hz and 880 Hz) into the video ring in real time, as the
    audio callback would. */
struct ToneFeeder
{
    explicit ToneFeeder (AudioRing& r) : ring (r)
    {
        thread = std::thread ([this]
        {
            std::vector<std::vector<float>> channels (8, std::vector<float> (480));
            std::vector<const float*> pointers;
            for (auto& c : channels)
                pointers.push_back (c.data());
            int64_t frame = 0;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            while (running.load())
            {
                while (frame < (int64_t) ((juce::Time::getMillisecondCounterHiRes() - start) * 48.0))
                {
                    for (int i = 0; i < 480; ++i)
                    {
                        const double t = (double) (frame + i) / 48000.0;
                        channels[0][(size_t) i] = channels[1][(size_t) i] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t));
                        channels[2][(size_t) i] = channels[3][(size_t) i] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 880.0 * t));
                    }
                    ring.write (pointers.data(), 8, 480);
                    frame += 480;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }
    ~ToneFeeder()
    {
        running = false;
        thread.join();
    }
    AudioRing& ring;
    std::atomic<bool> running { true };
    std::thread thread;
};

struct RealVideoTakes : ::testing::Test
{
    void SetUp() override
    {
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs an X display";
        if (! juce::File ("/usr/bin/ffprobe").existsAsFile())
            GTEST_SKIP() << "needs ffmpeg (scripts/setup.sh)";
        folder.deleteRecursively();
        folder.createDirectory();
    }

    juce::File folder = scratch ("RealTakes");
};

/** The editor over a standalone processor, alone in a window (of 1265 x 821 unless asked) on the
    Wide Layout. */
struct EditorWindow
{
    explicit EditorWindow (int width = 1265, int height = 821)
    {
        rig.editor->presets->setActivePreset ("Wide Layout");
        rig.editor->setSize (width, height);
        rig.editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        rig.editor->setVisible (true);
        harmolux::test::pumpMessages (300);
        p().usedRecordTrackCount = 2;
    }
    AudioPluginAudioProcessor& p() { return rig.processor(); }
    juce::ComponentPeer* peer() { return rig.editor->getPeer(); }

    /** A take through the processor, as Ctrl+R makes one; returns the file it saved. */
    juce::File take (const juce::File& into, int milliseconds, const std::function<void()>& during = {})
    {
        p().videoSaveDir = into.getFullPathName();
        EXPECT_TRUE (p().startVideoTake (peer(), 0)) << p().takeVideoNotice (notice) << notice;
        harmolux::test::pumpMessages (milliseconds / 2);
        if (during)
            during();
        harmolux::test::pumpMessages (milliseconds / 2);
        p().stopVideoTake();
        EXPECT_TRUE (harmolux::test::pumpUntil ([this] { return ! p().videoAudioActive.load(); }, 30000));
        return juce::File (p().getLastVideoFile());
    }

    EditorRig rig { juce::AudioProcessor::wrapperType_Standalone };
    juce::String notice;
};

/** The processor's audio callback run in real time, as a sound card runs it: a block of 512
    frames at 48 kHz each time one is due, on a thread of its own at the real-time priority a
    sound card's callback thread runs at (where the system grants it). At normal priority a busy
    machine held the thread back by up to a quarter of a second, and the blocks it then rendered
    at once put a note's sound at the time of a block due before the key was pressed, which no
    sound card can play. */
struct RealTimeDevice
{
    explicit RealTimeDevice (AudioPluginAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this]
        {
            // Refused without the right to it: the thread then keeps the normal priority.
            sched_param realTime {};
            realTime.sched_priority = sched_get_priority_min (SCHED_FIFO);
            pthread_setschedparam (pthread_self(), SCHED_FIFO, &realTime);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            midi.ensureSize (16384);
            int64_t frames = 0;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            while (running.load())
            {
                while (frames <= (int64_t) ((juce::Time::getMillisecondCounterHiRes() - start) * 48.0))
                {
                    buffer.clear();
                    midi.clear();
                    processor.processBlock (buffer, midi);
                    frames += 512;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    }
    ~RealTimeDevice()
    {
        running = false;
        thread.join();
    }
    AudioPluginAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

VorlaKeyboardComponent* findKeyboard (juce::Component& c)
{
    if (auto* k = dynamic_cast<VorlaKeyboardComponent*> (&c))
        return k;
    for (auto* child : c.getChildren())
        if (auto* k = findKeyboard (*child))
            return k;
    return nullptr;
}

/** Each frame's presentation time in seconds, in file order. */
std::vector<double> frameTimes (const juce::File& f)
{
    juce::StringArray lines;
    lines.addLines (harmolux::test::toolOutput ({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0",
                           f.getFullPathName() }));
    std::vector<double> times;
    for (const auto& l : lines)
        if (l.trim().isNotEmpty())
            times.push_back (l.trim().getDoubleValue());
    return times;
}

/** When a file first shows the key lit, and when its sound first reaches a tenth of its peak,
    both in seconds of the file; -1 when never. The key's area is averaged in every decoded frame;
    the resting colour is the per-channel median over the take (the key is lit for a short part
    of it), and the key counts as lit from the first frame that lies more than halfway from that
    colour to the farthest frame. A lit key may be darker or lighter, so the distance is taken in
    colour, not brightness. */
struct LitAndHeard
{
    double lit = -1.0, heard = -1.0;
    juce::String levels; // the key's distance from rest in every frame, for a failure message
    bool wholeFrames = false; // the decoded pictures are exactly one area per frame
};

LitAndHeard litAndHeard (const juce::File& f, juce::Rectangle<int> area)
{
    LitAndHeard result;
    const auto rgb = scratch ("key.rgb");
    // Cropped after the conversion to RGB: a crop of the decoded 4:2:0 picture rounds an odd
    // position or size down to even, and frames one row short of the area would shift the
    // reading by a part of a frame more at every frame (half a frame by the press).
    harmolux::test::toolOutput ({ "ffmpeg", "-v", "error", "-y", "-i", f.getFullPathName(), "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
           "format=rgb24,crop=" + juce::String (area.getWidth()) + ":" + juce::String (area.getHeight()) + ":" + juce::String (area.getX()) + ":"
               + juce::String (area.getY()),
           "-pix_fmt", "rgb24", "-f", "rawvideo", rgb.getFullPathName() });
    juce::MemoryBlock pixels;
    rgb.loadFileAsData (pixels);
    const auto times = frameTimes (f);
    const auto frameBytes = (size_t) area.getWidth() * (size_t) area.getHeight() * 3;
    result.wholeFrames = pixels.getSize() == times.size() * frameBytes;
    const auto frames = juce::jmin (times.size(), pixels.getSize() / frameBytes);
    const auto* p = static_cast<const uint8_t*> (pixels.getData());
    std::vector<std::array<double, 3>> means (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        std::array<double, 3> sum {};
        for (size_t k = 0; k < frameBytes; ++k)
            sum[k % 3] += p[i * frameBytes + k];
        for (auto& c : sum)
            c /= (double) (frameBytes / 3);
        means[i] = sum;
    }
    // The key at rest: the take's first half second, well before the press (the lit key, or a
    // chord held after it, can fill most of the rest of the take).
    std::array<double, 3> rest {};
    size_t restFrames = 1;
    while (restFrames < frames && times[restFrames] < 0.5)
        ++restFrames;
    for (size_t c = 0; c < 3 && frames > 0; ++c)
    {
        std::vector<double> channel;
        for (size_t i = 0; i < restFrames; ++i)
            channel.push_back (means[i][c]);
        std::nth_element (channel.begin(), channel.begin() + (ptrdiff_t) (restFrames / 2), channel.end());
        rest[c] = channel[restFrames / 2];
    }
    std::vector<double> distance (frames);
    double farthest = 0.0;
    for (size_t i = 0; i < frames; ++i)
    {
        distance[i] = std::hypot (means[i][0] - rest[0], means[i][1] - rest[1], means[i][2] - rest[2]);
        farthest = std::max (farthest, distance[i]);
        result.levels << juce::String (distance[i], 0) << " ";
    }
    // A key that never changed by more than a few levels never lit.
    for (size_t i = 0; i < frames && farthest > 8.0; ++i)
        if (distance[i] > farthest / 2.0)
        {
            result.lit = times[i];
            break;
        }

    const auto raw = scratch ("sound.f32");
    harmolux::test::toolOutput ({ "ffmpeg", "-v", "error", "-y", "-i", f.getFullPathName(), "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le",
           raw.getFullPathName() });
    juce::MemoryBlock sound;
    raw.loadFileAsData (sound);
    const auto* s = static_cast<const float*> (sound.getData());
    const auto n = sound.getSize() / sizeof (float);
    float peak = 0.0f;
    for (size_t i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (s[i]));
    for (size_t i = 0; i < n && peak > 0.01f; ++i)
        if (std::abs (s[i]) >= 0.1f * peak)
        {
            result.heard = (double) i / 48000.0;
            break;
        }
    return result;
}

/** A small opaque window of one colour. */
struct SmallOpaqueWindow : juce::Component
{
    SmallOpaqueWindow()
    {
        setOpaque (true);
        setSize (320, 240);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2060c0)); }
};

/** A window whose left half is fully transparent and right half opaque. */
struct HalfClearWindow : juce::Component
{
    HalfClearWindow()
    {
        setOpaque (false);
        setSize (320, 240);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xff2060c0));
        g.fillRect (getLocalBounds().withTrimmedLeft (getWidth() / 2));
    }
};
} // namespace

TEST_F (RealVideoTakes, ATwoTrackTakeHoldsH264AndOneAacStreamPerTrackAtItsOwnTone)
{
    EditorWindow w;
    ToneFeeder feeder (w.p().videoRing);
    for (const int fps : { 60, 30 })
    {
        w.p().videoFps = fps;
        const auto file = w.take (folder.getChildFile (juce::String (fps)), fps == 60 ? 3000 : 1500);
        ASSERT_TRUE (file.existsAsFile()) << fps;
        const auto streams = probeStreams (file);
        ASSERT_EQ (streams.size(), 3u) << fps;
        EXPECT_EQ (streams[0].codec, "h264");
        EXPECT_EQ (streams[0].rate, juce::String (fps) + "/1");
        EXPECT_EQ (streams[1].codec, "aac");
        EXPECT_EQ (streams[2].codec, "aac");
        EXPECT_NEAR (streams[0].duration, streams[1].duration, 0.1) << fps;
        EXPECT_EQ (streams[0].start, streams[1].start) << fps << ": the first picture shows with the first sound";
        EXPECT_GT (streams[1].duration, fps == 60 ? 2.5 : 1.0);
        EXPECT_NEAR (toneOf (file, 0), 440.0, 10.0);
        EXPECT_NEAR (toneOf (file, 1), 880.0, 20.0);
        const auto frame = frameOf (file, "video-take-wide-" + juce::String (fps) + ".png");
        ASSERT_EQ (frame.getSize(), (size_t) 1264 * 820 * 4) << "odd window sizes lose a pixel";
    }
}

TEST_F (RealVideoTakes, AMessageThreadBlockedForHalfASecondKeepsTheTakesLength)
{
    EditorWindow w;
    ToneFeeder feeder (w.p().videoRing);
    const auto logBefore = editortest::logText().length();
    const auto file = w.take (folder, 2000, [] { juce::Thread::sleep (500); });
    const auto streams = probeStreams (file);
    ASSERT_EQ (streams.size(), 3u);
    EXPECT_NEAR (streams[0].duration, streams[1].duration, 0.1);
    EXPECT_GT (streams[0].duration, 1.8) << "the blocked half second is in the video";
    const auto log = editortest::logText().substring (logBefore);
    const auto stats = log.fromFirstOccurrenceOf ("Video take stats: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_GE (stats.fromFirstOccurrenceOf ("captured, ", false, false).getIntValue(), 25) << stats;
    frameOf (file, "video-take-blocked.png");
}

namespace
{
/** A 48 kHz tone of two tracks pulled in real time, for takes driven without the processor. */
struct TonePull
{
    int channels = 4;
    double speed = 1.0;  // below 1: a device that falls behind
    double lateMs = 0.0; // each sound comes that long after its time, from the first on
    int64_t served = 0;
    double start = juce::Time::getMillisecondCounterHiRes();
    int operator() (float* destination, int frames)
    {
        const auto due = (int64_t) ((juce::Time::getMillisecondCounterHiRes() - start - lateMs) * 48.0 * speed);
        const int n = (int) juce::jmin<int64_t> (frames, due - served);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                *destination++ = 0.3f * (float) std::sin ((double) (served + i) * (c < 2 ? 0.0576 : 0.1152));
        served += juce::jmax (0, n);
        return juce::jmax (0, n);
    }
};

struct Outcome
{
    int finished = 0;
    juce::String path;
    bool saved = false, limit = false;
    juce::StringArray errors;
};

bool startTake (LinuxVideoRecorder& r, juce::ComponentPeer* peer, const VideoSettings& s, Outcome& o, double soundSpeed = 1.0,
                double soundLateMs = 0.0)
{
    auto pull = std::make_shared<TonePull>();
    pull->channels = 2 * juce::jmax (1, s.trackCount);
    pull->speed = soundSpeed;
    pull->lateMs = soundLateMs;
    return r.start (peer, s, [pull] (float* d, int n) { return (*pull) (d, n); }, [&o] (const juce::String& m) { o.errors.add (m); },
                    [&o] (const juce::String& path, bool saved, bool limit)
                    {
                        ++o.finished;
                        o.path = path;
                        o.saved = saved;
                        o.limit = limit;
                    });
}
} // namespace

// A device whose every block comes 0.3 s late (as one that is behind on a loaded machine) still has
// most of a block's worth of the take's last sound on its way when the take stops; the take ends
// with the sound it has, and its video ends there too.
TEST_F (RealVideoTakes, ATakeWhoseSoundIsLateAtTheStopEndsItsVideoWithItsSound)
{
    // A small window, whose pictures ffmpeg takes as fast as they come: the writer is up to
    // date when the stop comes.
    SmallOpaqueWindow window;
    harmolux::test::pumpMessages (200);
    Outcome o;
    LinuxVideoRecorder recorder;
    VideoSettings s;
    s.trackCount = 1;
    s.outputPath = folder.getChildFile ("late.mp4").getFullPathName();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (startTake (recorder, window.getPeer(), s, o, 1.0, 300.0));
    harmolux::test::pumpMessages (2000);
    recorder.stop();
    const auto ran = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return o.finished == 1; }, harmolux::test::hangGuardMs));
    EXPECT_TRUE (o.saved);
    const auto streams = probeStreams (juce::File (o.path));
    ASSERT_EQ (streams.size(), 2u);
    EXPECT_LT (streams[1].duration, ran - 0.15) << "the sound still on its way is not in the take";
    EXPECT_NEAR (streams[0].duration, streams[1].duration, 0.05) << "the video ends with its sound";
}

namespace
{
/** A small window whose colour changes at uneven times, so that a take's pictures come at
    irregular intervals, as a played window's do. */
struct UnevenlyChangingWindow : juce::Component, juce::Timer
{
    UnevenlyChangingWindow()
    {
        setOpaque (true);
        setSize (320, 240);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        startTimer (70);
    }
    void timerCallback() override
    {
        static constexpr int waits[] = { 70, 250, 40, 400, 120, 90, 600, 35 };
        ++step;
        repaint();
        startTimer (waits[step % 8]);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour::fromHSV ((float) (step % 12) / 12.0f, 0.7f, 0.8f, 1.0f)); }
    int step = 0;
};

/** The frames (at framesPerSecond) where the decoded picture differs from the one before. */
std::set<int64_t> framesWhereThePictureChanges (const juce::File& f, int framesPerSecond)
{
    std::set<int64_t> changes;
    double secondsPerTick = 0.0;
    juce::String previous;
    for (const auto& line : juce::StringArray::fromLines (harmolux::test::toolOutput (
             { "ffmpeg", "-v", "error", "-i", f.getFullPathName(), "-map", "0:v", "-fps_mode", "passthrough", "-f", "framemd5", "-" })))
    {
        if (line.startsWith ("#tb 0:"))
        {
            const auto ratio = line.fromFirstOccurrenceOf (":", false, false).trim();
            secondsPerTick = ratio.upToFirstOccurrenceOf ("/", false, false).getDoubleValue()
                             / ratio.fromFirstOccurrenceOf ("/", false, false).getDoubleValue();
            continue;
        }
        const auto fields = juce::StringArray::fromTokens (line, ",", "");
        if (line.startsWith ("#") || fields.size() < 6)
            continue;
        const auto sum = fields[5].trim();
        if (sum != previous)
            changes.insert (juce::roundToInt (fields[2].trim().getLargeIntValue() * secondsPerTick * framesPerSecond));
        previous = sum;
    }
    return changes;
}

juce::String framesOf (const juce::File& f, int videoStream = 0)
{
    return harmolux::test::toolOutput ({ "ffprobe", "-v", "error", "-select_streams", "v:" + juce::String (videoStream), "-show_entries",
                                         "stream=nb_frames", "-of", "csv=p=0", f.getFullPathName() }).trim();
}
} // namespace

// A take stopped with Record is an ordinary file, as readers that know nothing of fragments need:
// no fragment, one index with every picture sent to ffmpeg, and sound and pictures of one length.
// An alpha take (for editors that conform a clip to its frame rate) has one picture per frame,
// a picture that lasted several frames repeated from its own bytes, and each repeat decodes to
// the picture it repeats.
TEST_F (RealVideoTakes, ATakeStoppedWithRecordIsAnOrdinaryFileWithEveryPictureInItsIndex)
{
    UnevenlyChangingWindow window;
    harmolux::test::pumpMessages (200);
    struct Kind
    {
        const char* name;
        bool alpha;
        int codec;
    };
    std::list<Outcome> outcomes; // outlive the recorders
    for (const auto kind : { Kind { "mp4", false, 0 }, Kind { "qtrle", true, 2 }, Kind { "prores", true, 3 } })
    {
        SCOPED_TRACE (kind.name);
        auto& o = outcomes.emplace_back();
        LinuxVideoRecorder recorder;
        VideoSettings s;
        s.alpha = kind.alpha;
        s.alphaCodec = kind.codec;
        s.framesPerSecond = 30;
        s.trackCount = 1;
        s.outputPath = folder.getChildFile (juce::String ("stopped-") + kind.name + (kind.alpha ? ".mov" : ".mp4")).getFullPathName();
        ASSERT_TRUE (startTake (recorder, window.getPeer(), s, o)) << o.errors.joinIntoString ("; ");
        harmolux::test::pumpMessages (3000);
        recorder.stop();
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return o.finished == 1; }, harmolux::test::hangGuardMs));
        EXPECT_TRUE (o.saved);
        const juce::File file (o.path);
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*finishing*"), 0) << "no copy left beside it";

        std::vector<moviesamples::Track> tracks;
        juce::String why;
        ASSERT_TRUE (moviesamples::readTracks (file, tracks, why)) << why; // fails on a fragmented file
        ASSERT_EQ (tracks.size(), 2u);
        const auto& video = tracks[0];
        ASSERT_EQ (video.handler, "vide");
        EXPECT_EQ (framesOf (file), juce::String ((int) video.samples.size())) << "ffprobe reads the same index";
        std::set<uint64_t> pictures;
        for (const auto& sample : video.samples)
            pictures.insert (sample.offset);
        const bool animation = kind.codec == 2;
        if (animation)
        {
            // QuickTime Animation is given every frame (a key frame each second needs a count of
            // frames), the repeats made in ffmpeg: each is a sample of its own.
            EXPECT_GE ((int64_t) video.samples.size(), recorder.picturesSent()) << "every picture sent to ffmpeg is in the index";
            EXPECT_LE ((int64_t) framesWhereThePictureChanges (file, 30).size(), recorder.picturesSent()) << "only the pictures sent";
        }
        else
        {
            EXPECT_EQ ((int64_t) pictures.size(), recorder.picturesSent()) << "every picture sent to ffmpeg is in the index";
        }
        EXPECT_GT (pictures.size(), 8u);

        const auto streams = probeStreams (file);
        ASSERT_EQ (streams.size(), 2u);
        EXPECT_NEAR (streams[0].duration, streams[1].duration, 1.0 / 30.0) << "the pictures last as long as the sound";
        EXPECT_GT (streams[0].duration, 2.5);
        if (kind.alpha)
        {
            const uint32_t frame = video.timescale / 30;
            for (size_t i = 0; i + 1 < video.samples.size(); ++i)
                ASSERT_EQ (video.samples[i].duration, frame) << "sample " << i << " of " << video.samples.size();
            if (! animation)
            {
                EXPECT_LT (pictures.size(), video.samples.size()) << "pictures that lasted several frames are repeated";
            }
            EXPECT_NEAR ((double) video.samples.size(), streams[0].duration * 30.0, 1.0) << "one picture per frame";
            // Every repeat decodes to the picture it repeats.
            const auto sums = juce::StringArray::fromLines (harmolux::test::toolOutput (
                { "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-map", "0:v", "-f", "framemd5", "-" }));
            std::vector<juce::String> perFrame;
            for (const auto& line : sums)
                if (! line.startsWith ("#") && line.contains (","))
                    perFrame.push_back (line.fromLastOccurrenceOf (",", false, false).trim());
            ASSERT_EQ (perFrame.size(), video.samples.size());
            for (size_t i = 1; i < perFrame.size(); ++i)
            {
                if (video.samples[i].offset == video.samples[i - 1].offset)
                {
                    EXPECT_EQ (perFrame[i], perFrame[i - 1]) << "frame " << i << " repeats the picture before";
                }
            }
        }
    }
}

// An encoder that is given few pictures (a slow one on a busy machine, or a still passage where a
// picture comes every half second) got a key frame only every so many pictures: up to half a
// minute apart (H.264) or six seconds (QuickTime Animation, which ignores forced key frames), and
// seeking there decoded all of it. A second of busy pictures, then ten still seconds of a picture
// every half second: every second of the take's time holds a key frame, in each codec.
TEST_F (RealVideoTakes, AStillPassageOfTenSecondsHasAKeyFrameInEverySecond)
{
    struct Codec
    {
        const char* name;
        bool mp4;
        int codec;
    };
    for (const auto c : { Codec { "mp4", true, 0 }, Codec { "qtrle", false, 2 }, Codec { "prores", false, 3 } })
    {
        SCOPED_TRACE (c.name);
        AlphaEncoderSettings s;
        s.mp4 = c.mp4;
        s.codec = c.codec;
        s.audio = false;
        s.inputWidth = 320;
        s.inputHeight = 240;
        s.framesPerSecond = 60;
        s.outputFile = folder.getChildFile (juce::String ("still-") + c.name + (c.mp4 ? ".mp4" : ".mov")).getFullPathName();
        AlphaVideoEncoder encoder;
        juce::String error;
        ASSERT_TRUE (encoder.start (s, error)) << error;
        std::vector<uint8_t> pixels ((size_t) 320 * 240 * 4, 0x80);
        std::vector<int64_t> times;
        for (int frame = 0; frame < 60; ++frame)
            times.push_back (frame * 1000 / 60);
        for (int64_t t = 1000; t <= 11000; t += 500)
            times.push_back (t);
        for (size_t i = 0; i < times.size(); ++i)
        {
            // Each picture differs from the last by a band of its own shade, which no codec loses.
            std::fill (pixels.begin(), pixels.end(), (uint8_t) 0x80);
            std::fill_n (pixels.begin() + (ptrdiff_t) ((i % 15) * 16 * 320 * 4), 16 * 320 * 4, (uint8_t) (i * 37 % 200 + 20));
            ASSERT_TRUE (encoder.writeFrame (pixels.data(), 320 * 4, times[i])) << i;
        }
        ASSERT_TRUE (encoder.finish());

        std::vector<double> keys;
        for (const auto& line : juce::StringArray::fromLines (harmolux::test::toolOutput (
                 { "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", s.outputFile })))
            if (line.fromFirstOccurrenceOf (",", false, false).startsWith ("K"))
                keys.push_back (line.upToFirstOccurrenceOf (",", false, false).getDoubleValue());
        juce::String keyTimes;
        for (const auto t : keys)
            keyTimes << juce::String (t, 2) << " ";
        for (int second = 0; second < 11; ++second)
            EXPECT_TRUE (std::any_of (keys.begin(), keys.end(), [&] (double t) { return t >= second - 0.001 && t < second + 1 - 0.001; }))
                << "no key frame in second " << second << "; key frames at " << keyTimes;

        // Every picture still shows from its own frame, and nothing new shows between them.
        std::set<int64_t> sentFrames;
        for (const auto t : times)
            sentFrames.insert (juce::roundToInt ((double) t * 60.0 / 1000.0));
        const auto changes = framesWhereThePictureChanges (juce::File (s.outputFile), 60);
        juce::String missing, extra;
        for (const auto f : sentFrames)
            if (changes.count (f) == 0)
                missing << f << " ";
        for (const auto f : changes)
            if (sentFrames.count (f) == 0)
                extra << f << " ";
        EXPECT_TRUE (missing.isEmpty() && extra.isEmpty()) << "pictures sent but not shown at their frame: " << missing
                                                           << "; changes at frames where none was sent: " << extra;
    }
}

TEST_F (RealVideoTakes, ASizeLimitedTakeEndsByItself)
{
    EditorWindow w;
    Outcome o; // outlives the recorder, whose finished callback may still be on its way
    LinuxVideoRecorder recorder;
    VideoSettings s;
    s.trackCount = 2;
    s.sizeBudgetBytes = 120000;
    s.outputPath = folder.getChildFile ("limited.mp4").getFullPathName();
    ASSERT_TRUE (startTake (recorder, w.peer(), s, o));
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return o.finished == 1; }, 30000));
    EXPECT_TRUE (o.saved);
    EXPECT_TRUE (o.limit);
    EXPECT_GE (juce::File (o.path).getSize(), 120000);
    frameOf (juce::File (o.path), "video-take-size-limited.png", 0.2);
}

TEST_F (RealVideoTakes, AlphaTakesKeepTheTransparentHalfTransparent)
{
    HalfClearWindow window;
    harmolux::test::pumpMessages (200);
    std::list<Outcome> outcomes; // outlive the recorders
    for (const int codec : { 2, 3 })
    {
        auto& o = outcomes.emplace_back();
        LinuxVideoRecorder recorder;
        VideoSettings s;
        s.alpha = true;
        s.alphaCodec = codec;
        s.trackCount = 2;
        s.outputPath = folder.getChildFile ("alpha" + juce::String (codec) + ".mov").getFullPathName();
        ASSERT_TRUE (startTake (recorder, window.getPeer(), s, o)) << o.errors.joinIntoString ("; ");
        harmolux::test::pumpMessages (3000); // a loaded machine may take a second or more to start ffmpeg
        recorder.stop();
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return o.finished == 1; }, 30000));
        EXPECT_TRUE (o.saved) << codec;
        const auto streams = probeStreams (juce::File (o.path));
        ASSERT_EQ (streams.size(), 3u);
        EXPECT_EQ (streams[0].codec, codec == 2 ? "qtrle" : "prores");
        // Pictures are stamped when ffmpeg reads them: a slow ffmpeg start shortens the picture
        // track of a short take, so the frame is taken from the middle of what was encoded.
        const auto frame = frameOf (juce::File (o.path), "video-take-alpha-" + juce::String (codec) + ".png",
                                    streams[0].duration / 2.0);
        ASSERT_EQ (frame.getSize(), (size_t) 320 * 240 * 4);
        const auto* px = static_cast<const uint8_t*> (frame.getData());
        auto alphaAt = [px] (int x, int y) { return (int) px[(y * 320 + x) * 4 + 3]; };
        EXPECT_EQ (alphaAt (20, 120), 0) << codec;
        EXPECT_EQ (alphaAt (300, 120), 255) << codec;
        EXPECT_NEAR ((int) px[(120 * 320 + 300) * 4 + 2], 0xc0, 4) << "straight colour on the opaque side";
    }
}

TEST_F (RealVideoTakes, TwoTakesInOneSecondGiveTwoFilesAndDestroyingMidTakeCompletesTheFile)
{
    EditorWindow w;
    const auto wanted = folder.getChildFile ("same.mp4").getFullPathName();
    std::vector<juce::String> paths;
    std::list<Outcome> outcomes; // outlive the recorder
    {
        LinuxVideoRecorder recorder;
        for (int i = 0; i < 2; ++i)
        {
            VideoSettings s;
            s.outputPath = wanted;
            auto& o = outcomes.emplace_back();
            ASSERT_TRUE (startTake (recorder, w.peer(), s, o));
            harmolux::test::pumpMessages (300);
            recorder.stop();
            EXPECT_FALSE (recorder.isRecording()) << "stop returns at once; ffmpeg finishes on its own thread";
            ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return o.finished == 1; }, 30000));
            EXPECT_TRUE (o.saved);
            paths.push_back (o.path);
        }
    }
    EXPECT_EQ (paths, (std::vector<juce::String> { wanted, folder.getChildFile ("same_2.mp4").getFullPathName() }));

    Outcome o;
    {
        LinuxVideoRecorder recorder;
        VideoSettings s;
        s.outputPath = folder.getChildFile ("destroyed.mp4").getFullPathName();
        ASSERT_TRUE (startTake (recorder, w.peer(), s, o));
        harmolux::test::pumpMessages (1000);
    }
    harmolux::test::pumpMessages (100);
    EXPECT_EQ (o.finished, 1);
    EXPECT_TRUE (o.saved);
    const auto streams = probeStreams (juce::File (o.path));
    ASSERT_EQ (streams.size(), 2u);
    EXPECT_GT (streams[0].duration, 0.7);
    frameOf (juce::File (o.path), "video-take-destroyed.png");
}

// The MP4 take's pictures come from the X server, and the key is pressed with the server's own
// pointer (the keyboard asks the server where the pointer is and lets go of a key it left): on the
// display the suites share, another test's window or pointer could interfere, so the cases run in
// a child on a display of its own.
// On a busy machine the editor's frame that lights the key can come long after the note sounded,
// its paint reach the X server later still, and an alpha take's writer fall far behind; the take
// still shows the key from the moment its note sounded.
namespace
{
struct KeyTake
{
    const char* what;
    bool alpha;
    int alphaCodec;
    int width, height;
    int heldMs = 0; // the message thread held this long right after the keyboard took the press
};

/** Plays a key of the editor with the X server's pointer in the middle of a take and checks that
    the take shows it lit within two frames of its sound. */
void keyLightsWithItsSound (const KeyTake& c, const juce::File& folder)
{
    SCOPED_TRACE (c.what);
    harmolux::test::XTestPointer pointer;
    ASSERT_TRUE (pointer.available());
    EditorWindow w (c.width, c.height);
    auto& p = w.p();
    p.usedRecordTrackCount = 1;
    p.setInternalInstrument ("synth");
    ASSERT_TRUE (p.setSourceRecordTracks (SourceHub::appSlot, 0b0001));
    // Another source on: the program's own sound reaches the record tracks a capture delay
    // (here 0.2 s and a block) late, which the take must not show as a late sound.
    p.captureSyncMs = 200;
    p.sourceHub.setSourceActive (SourceHub::desktopSlot, true);
    ASSERT_GT (p.appSourceDelayFrames(), 9600);
    p.videoAlpha = c.alpha;
    if (c.alpha)
        p.videoAlphaCodec = c.alphaCodec;
    ASSERT_EQ (p.isAlphaVideoEnabled(), c.alpha);
    auto* keyboard = findKeyboard (*w.rig.editor);
    ASSERT_NE (keyboard, nullptr);
    int note = keyboard->getLowestVisibleKey() + 12;
    while (juce::MidiMessage::isMidiNoteBlack (note))
        ++note;
    const auto key = keyboard->getRectangleForKey (note).toNearestInt();
    const auto inWindow = w.rig.editor->getLocalArea (keyboard, key).reduced (3).getIntersection ({ 0, 0, c.width - 1, c.height - 1 });
    ASSERT_FALSE (inWindow.isEmpty());
    // The window is active before the press, as a player's is: the focus a first click
    // brings to an inactive window would go to the editor and let go of the key. The pointer
    // rests on the key from before the take, so that only the press changes it.
    w.peer()->grabFocus();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return w.peer()->isFocused(); }, harmolux::test::hangGuardMs));
    const auto onScreen = keyboard->localPointToGlobal (key.getCentre());
    pointer.moveTo (onScreen.x, onScreen.y);
    harmolux::test::pumpMessages (200);

    RealTimeDevice device (p);
    const auto name = juce::String (c.what).replace (" ", "-");
    const auto file = w.take (folder.getChildFile (name), 2400, [&]
    {
        // Held for half a second from when the keyboard took the press: a busy message thread
        // can be inside one dispatch for longer than the hold, and then takes the press and the
        // release together, a note of a few milliseconds that sounds but begins and ends between
        // two of the editor's frames, so the key never lights.
        pointer.setButtonDown (true);
        EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return p.keyboardState.isNoteOnForChannels (0xffff, note); },
                                                harmolux::test::hangGuardMs))
            << "the keyboard never took the press";
        // A message thread busy with something else (a long dispatch) right after the note:
        // nothing is grabbed or drawn until it is done, while the note sounds.
        if (c.heldMs > 0)
            juce::Thread::sleep (c.heldMs);
        harmolux::test::pumpMessages (500);
        pointer.setButtonDown (false);
    });
    ASSERT_TRUE (file.existsAsFile()) << w.notice;
    const auto found = litAndHeard (file, inWindow);
    frameOf (file, "video-take-key-" + name + ".png", found.lit + 0.1);
    if (found.lit < 0.0 || found.heard < 0.0 || std::abs (found.lit - found.heard) > 2.0 / 60.0)
    {
        // The take and the program's log are kept for a person to look at.
        const auto kept = "video-take-key-" + name + "-failed-" + juce::String (getpid());
        file.copyFileTo (harmolux::test::testOutputDir().getChildFile (kept + file.getFileExtension()));
        logFile().copyFileTo (harmolux::test::testOutputDir().getChildFile (kept + ".log"));
        std::cout << "The failed take and its log are kept as " << harmolux::test::testOutputDir().getChildFile (kept).getFullPathName()
                  << ".*" << std::endl;
    }
    ASSERT_TRUE (found.wholeFrames) << "the key's pixels do not split into its frames";
    ASSERT_GE (found.lit, 0.0) << "the key never lit (its note heard at " << found.heard << " s)";
    ASSERT_GE (found.heard, 0.0) << "the note was never heard";
    std::cout << c.what << ": lit at " << found.lit << " s, heard at " << found.heard << " s" << std::endl;
    EXPECT_NEAR (found.lit, found.heard, 2.0 / 60.0) << "lit at " << found.lit << " s, heard at " << found.heard << " s; key "
                                                      << found.levels;
}
} // namespace

// The MP4 take's pictures come from the X server, and the key is pressed with the server's own
// pointer (the keyboard asks the server where the pointer is and lets go of a key it left): on the
// display the suites share, another test's window or pointer could interfere, so the cases run in
// a child on a display of its own.
// On a busy machine the editor's frame that lights the key can come long after the note sounded,
// its paint reach the X server later still, and an alpha take's writer fall far behind; the take
// still shows the key from the moment its note sounded.
TEST_F (RealVideoTakes, AKeyPlayedOnTheEditorLightsInTheSameFramesAsItSounds)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("RealVideoTakesChild.AKeyPlayedOnTheEditorLightsInTheSameFramesAsItSounds");
}

TEST (RealVideoTakesChild, AKeyPlayedOnTheEditorLightsInTheSameFramesAsItSounds)
{
    if (! harmolux::test::adoptParentHomeIfChild())
        GTEST_SKIP() << "runs in a child of RealVideoTakes.AKeyPlayedOnTheEditorLightsInTheSameFramesAsItSounds";
    if (! harmolux::test::hasDisplay() || ! juce::File ("/usr/bin/ffprobe").existsAsFile())
        GTEST_SKIP() << "needs an X display and ffmpeg";
    // The held message thread outlasts the half second after which the writer sends a still
    // window's picture again: that picture must not stand for the frames in which the note sounded.
    for (const auto& c : { KeyTake { "mp4", false, 0, 1265, 821 }, KeyTake { "alpha", true, 2, 1265, 821 },
                           KeyTake { "alpha held", true, 2, 1265, 821, 700 } })
        keyLightsWithItsSound (c, scratch ("SyncTakes"));
}

// ProRes 4444 of a 2560 x 1440 window beside a busy loop on every core: the encoder takes a few
// pictures a second, so its writer passes over frames and takes several pictures at once; the one
// in which the key first shows still goes at its own frame.
TEST_F (RealVideoTakes, AKeyOnALargeProResTakeBesideABusyLoopOnEveryCoreLightsWithItsSound)
{
    if (! harmolux::test::PrivateXServer::isInstalled())
        GTEST_SKIP() << "needs Xvfb";
    const harmolux::test::PrivateXServer server (2600, 1500);
    ASSERT_TRUE (server.started());
    juce::String output;
    const int exitCode = harmolux::test::runTestInChild ("RealVideoTakesChild.AKeyOnALargeProResTakeLightsWithItsSound",
                                                        { { "DISPLAY", server.display } }, 240000, &output);
    EXPECT_EQ (exitCode, 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ]") && ! output.contains ("[  SKIPPED ]")) << output;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.contains (": lit at "))
            std::cout << line << std::endl;
}

TEST (RealVideoTakesChild, AKeyOnALargeProResTakeLightsWithItsSound)
{
    if (! harmolux::test::adoptParentHomeIfChild())
        GTEST_SKIP() << "runs in a child of RealVideoTakes.AKeyOnALargeProResTakeBesideABusyLoopOnEveryCoreLightsWithItsSound";
    if (! harmolux::test::hasDisplay() || ! juce::File ("/usr/bin/ffprobe").existsAsFile())
        GTEST_SKIP() << "needs an X display and ffmpeg";
    const harmolux::test::BusyLoops busy;
    keyLightsWithItsSound ({ "prores 2560x1440 busy", true, 3, 2560, 1440 }, scratch ("SyncTakes"));
}

TEST_F (RealVideoTakes, ATakeWhoseSoundFellBehindSaysHowLongItIsAndWhy)
{
    EditorWindow w;
    std::list<Outcome> outcomes; // outlive the recorders
    for (const double speed : { 1.0, 0.6 })
    {
        SCOPED_TRACE (speed);
        const auto logBefore = editortest::logText().length();
        auto& o = outcomes.emplace_back();
        LinuxVideoRecorder recorder;
        VideoSettings s;
        s.trackCount = 1;
        s.outputPath = folder.getChildFile ("speed" + juce::String (speed) + ".mp4").getFullPathName();
        ASSERT_TRUE (startTake (recorder, w.peer(), s, o, speed));
        harmolux::test::pumpMessages (2500);
        recorder.stop();
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return o.finished == 1; }, 30000));
        EXPECT_TRUE (o.saved);
        const auto streams = probeStreams (juce::File (o.path));
        ASSERT_EQ (streams.size(), 2u);
        EXPECT_NEAR (streams[0].duration, streams[1].duration, 0.1) << "the video follows its sound";
        const auto note = recorder.lastTakeNote();
        const auto log = editortest::logText().substring (logBefore);
        if (speed == 1.0)
        {
            EXPECT_EQ (note, "");
            EXPECT_FALSE (log.contains ("Video: the take lasts")) << log;
        }
        else
        {
            EXPECT_LT (streams[1].duration, 2.0);
            EXPECT_TRUE (note.startsWith ("The video is " + juce::String (streams[1].duration, 1).upToFirstOccurrenceOf (".", false, false)))
                << note;
            EXPECT_TRUE (note.endsWith ("the audio device delivered less sound than the time recorded.")) << note;
            EXPECT_TRUE (log.contains ("Video: the take lasts ")) << log;
            EXPECT_TRUE (log.contains ("(it fell behind)")) << log;
        }
    }
}
