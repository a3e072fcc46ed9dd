// The rules of a video take that need no process: ffmpeg's argument vector, the audio conversion
// and bit rates, the encoder list, the capture geometry and the frame pacing on a fake clock.

#include "capture/AlphaVideoEncoder.h"
#include "capture/CaptureGeometry.h"
#include "capture/FfmpegProbe.h"
#include "capture/VideoFramePacer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
juce::StringArray pipeNames (int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add ("/p/" + juce::String (i));
    return names;
}

AlphaEncoderSettings alpha (int codec, int outW, int outH, bool unpremultiply)
{
    AlphaEncoderSettings s;
    s.ffmpegPath = "/usr/bin/ffmpeg";
    s.inputWidth = 640;
    s.inputHeight = 360;
    s.outputWidth = outW;
    s.outputHeight = outH;
    s.codec = codec;
    s.unpremultiply = unpremultiply;
    s.outputFile = "/v/take.mov";
    return s;
}
} // namespace

TEST (VideoEncodingRules, AlphaArgumentListsFollowTheSettings)
{
    struct Case
    {
        const char* what;
        AlphaEncoderSettings settings;
        int pipes;
        juce::String expected;
    };
    const juce::String head = "/usr/bin/ffmpeg -hide_banner -loglevel error -y -probesize 32 -analyzeduration 0 "
                              "-f matroska -thread_queue_size 1 -i /p/0 ";
    auto audioIn = [] (int k, const char* rate)
    {
        return "-probesize 32 -analyzeduration 0 -f f32le -ar " + juce::String (rate)
               + " -ac 2 -thread_queue_size 512 -i /p/" + juce::String (k) + " ";
    };
    const juce::String frag = "-movflags +frag_every_frame+empty_moov+default_base_moof -flush_packets 1 ";
    auto at44100 = alpha (2, 0, 0, true);
    at44100.sampleRate = 44100.9;

    const Case cases[] = {
        { "no filter at all: same size, already straight alpha", alpha (2, 0, 0, false), 1,
          head + "-vf format=argb,fps=60:eof_action=pass -fps_mode vfr -r 60 -c:v qtrle -g 60 -pix_fmt argb " + frag + "file:/v/take.mov" },
        { "n = 0: unpremultiply only", alpha (2, 640, 360, true), 1,
          head + "-vf unpremultiply=inplace=1,format=argb,fps=60:eof_action=pass -fps_mode vfr -r 60 -c:v qtrle -g 60 -pix_fmt argb " + frag + "file:/v/take.mov" },
        { "two tracks, scaled, ProRes", alpha (3, 320, 180, true), 3,
          head + audioIn (1, "48000") + audioIn (2, "48000")
              + "-vf unpremultiply=inplace=1,scale=320:180 -fps_mode vfr -r 60 -c:v prores_ks -profile:v 4444 "
                "-q:v 2 -thread_type slice -pix_fmt yuva444p10le -c:a aac -b:a 128000 -map 0:v -map 1:a -map 2:a " + frag + "file:/v/take.mov" },
        { "44100 with its fraction cut off", at44100, 2,
          head + audioIn (1, "44100")
              + "-vf unpremultiply=inplace=1,format=argb,fps=60:eof_action=pass -fps_mode vfr -r 60 -c:v qtrle -g 60 -pix_fmt argb -c:a aac -b:a 128000 "
                "-map 0:v -map 1:a " + frag + "file:/v/take.mov" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AlphaVideoEncoder::buildArguments (c.settings, pipeNames (c.pipes)).joinIntoString (" "), c.expected) << c.what;
}

TEST (VideoEncodingRules, Mp4ArgumentsCarrySixteenBitTracksAndH264AtItsRate)
{
    AlphaEncoderSettings s;
    s.mp4 = true;
    s.ffmpegPath = "/usr/bin/ffmpeg";
    s.inputWidth = 1264;
    s.inputHeight = 790;
    s.outputWidth = 1152;
    s.outputHeight = 720;
    s.framesPerSecond = 30;
    s.audioBitRate = 0;
    s.outputFile = "/v/-i x.mp4";
    const auto a = AlphaVideoEncoder::buildArguments (s, pipeNames (3)).joinIntoString (" ");
    EXPECT_EQ (a, "/usr/bin/ffmpeg -hide_banner -loglevel error -y -probesize 32 -analyzeduration 0 -f matroska "
                  "-thread_queue_size 1 -i /p/0 "
                  "-probesize 32 -analyzeduration 0 -f s16le -ar 48000 -ac 2 -thread_queue_size 512 -i /p/1 "
                  "-probesize 32 -analyzeduration 0 -f s16le -ar 48000 -ac 2 -thread_queue_size 512 -i /p/2 "
                  "-vf scale=1152:720 -fps_mode vfr -r 30 -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -b:v 3110400 "
                  "-g 30 -force_key_frames expr:gte(t,n_forced*1) -pix_fmt yuv420p "
                  "-c:a aac -b:a 192000 -map 0:v -map 1:a -map 2:a -movflags +frag_every_frame+empty_moov+default_base_moof "
                  "-flush_packets 1 file:/v/-i x.mp4");
}

TEST (VideoEncodingRules, AudioConversionAndBitRates)
{
    const std::pair<float, int> samples[] = { { 0.0f, 0 }, { 1.5f, 32767 }, { -3.0f, -32767 }, { 0.5f, 16383 }, { -0.5f, -16383 },
                                              { 1.0f / 32767.0f * 1.9f, 1 } };
    for (const auto& [in, out] : samples)
        EXPECT_EQ (AlphaVideoEncoder::toPcm16 (in), out) << in;

    EXPECT_EQ (AlphaVideoEncoder::h264BitRate (0, 1920, 1080, 60), 15552000);
    EXPECT_EQ (AlphaVideoEncoder::h264BitRate (2500000, 1920, 1080, 60), 2500000);
    EXPECT_EQ (AlphaVideoEncoder::aacBitRate (128000), 128000);
    EXPECT_EQ (AlphaVideoEncoder::aacBitRate (0), 192000);
}

TEST (VideoEncodingRules, EncoderListParsing)
{
    struct Case
    {
        const char* text;
        bool qtrle, prores, x264, aac;
        const char* error;
    };
    const Case cases[] = {
        { " V....D libx264  H.264\n V..... qtrle  QuickTime Animation\n VFS... prores_ks  Apple ProRes\n A..... aac  AAC\n",
          true, true, true, true, "" },
        { " VFS... prores_ks  Apple ProRes\n A..... libfdk_aac  Fraunhofer\n V..... libx264rgb  RGB\n", false, true, false, false, "" },
        { "Encoders:\n V..... = Video\n V....D mpeg4  MPEG-4 (mentions qtrle and prores_ks in its text)\n", false, false, false, false,
          "this ffmpeg has neither the qtrle nor the prores_ks encoder." },
        { "", false, false, false, false, "this ffmpeg has neither the qtrle nor the prores_ks encoder." },
    };
    for (const auto& c : cases)
    {
        FfmpegProbeResult r;
        harmolux::parseEncoderList (c.text, r);
        EXPECT_EQ (r.hasQtrle, c.qtrle) << c.text;
        EXPECT_EQ (r.hasProres, c.prores) << c.text;
        EXPECT_EQ (r.hasLibx264, c.x264) << c.text;
        EXPECT_EQ (r.hasAac, c.aac) << c.text;
        EXPECT_EQ (r.error, juce::String (c.error)) << c.text;
    }
}

TEST (VideoEncodingRules, CaptureGeometry)
{
    struct Case
    {
        const char* what;
        int w, h;
        double scale;
        int crop, target;
        int expectCrop, width, height, outW, outH;
        bool tooSmall;
    };
    const Case cases[] = {
        { "odd sizes lose a pixel", 1265, 821, 1.0, 0, 0, 0, 1264, 820, 1264, 820, false },
        { "1080 above a 900 shorter side keeps the size", 1600, 900, 1.0, 0, 1080, 0, 1600, 900, 1600, 900, false },
        { "1080 on 2560 x 1440", 2560, 1440, 1.0, 0, 1080, 0, 2560, 1440, 1920, 1080, false },
        { "720 on 1366 x 768", 1366, 768, 1.0, 0, 720, 0, 1366, 768, 1280, 720, false },
        { "crop 30 at scale 1.5", 1900, 1200, 1.5, 30, 0, 44, 1900, 1156, 1900, 1156, false },
        { "crop never leaves less than two rows", 100, 40, 1.0, 500, 0, 38, 100, 2, 100, 2, false },
        { "a 3 x 3 window is too small", 3, 3, 1.0, 0, 0, 0, 2, 2, 2, 2, false },
        { "a 1-pixel-wide window is too small", 1, 500, 1.0, 0, 0, 0, 0, 500, 0, 500, true },
        { "scaling a thin strip below 2", 400, 4, 1.0, 0, 1, 0, 400, 4, 100, 0, true },
    };
    for (const auto& c : cases)
    {
        const auto g = captureGeometry (c.w, c.h, c.scale, c.crop, c.target);
        EXPECT_EQ (g.crop, c.expectCrop) << c.what;
        EXPECT_EQ (g.width, c.width) << c.what;
        EXPECT_EQ (g.height, c.height) << c.what;
        EXPECT_EQ (g.outputWidth, c.outW) << c.what;
        EXPECT_EQ (g.outputHeight, c.outH) << c.what;
        EXPECT_EQ (g.tooSmall, c.tooSmall) << c.what;
    }
}

namespace
{
constexpr int64_t ms = 10000; // 100-ns units

void capture (VideoFramePacer& pacer, int64_t at)
{
    pacer.commitCapture (pacer.beginCapture (at));
}
} // namespace

TEST (VideoFramePacing, AStillWindowRepeatsAndABurstKeepsTheNewest)
{
    VideoFramePacer pacer (60);
    EXPECT_EQ (pacer.dueFrames (0), 0) << "nothing before the first picture";
    capture (pacer, 1000 * ms);
    EXPECT_EQ (pacer.dueFrames (1000 * ms + 40 * ms), 0) << "frame 0 waits two and a half periods";
    EXPECT_EQ (pacer.dueFrames (1000 * ms + 42 * ms), 1);
    EXPECT_EQ (pacer.dueFrames (1000 * ms + 1000 * ms), 1 + (1000 * ms - 416666) * 60 / 10000000);

    EXPECT_EQ (pacer.bufferForFrame (0), 0);
    for (int n = 1; n < 60; ++n)
        EXPECT_EQ (pacer.bufferForFrame (n), 0);
    EXPECT_EQ (pacer.counters().repeats, 59) << "a still second repeats at the full rate";

    // Two pictures inside frame 61's slot: one frame, one superseded.
    capture (pacer, 1000 * ms + 1010 * ms);
    capture (pacer, 1000 * ms + 1012 * ms);
    const int shown = pacer.bufferForFrame (61);
    EXPECT_NE (shown, 0);
    EXPECT_EQ (pacer.counters().superseded, 1);
    EXPECT_EQ (pacer.counters().arrived, 3);
}

// A writer held up for most of a second (ffmpeg slower than the pictures on a busy machine) while
// a picture comes every frame: the twelve buffers hold pictures spread over the whole backlog, so
// each picture shown is at most a few frames older than its frame, and a change (a key lit) shows
// within a few frames of its time once the writer catches up.
TEST (VideoFramePacing, AWriterFarBehindSeesPicturesSpreadOverItsBacklog)
{
    VideoFramePacer pacer (60, 12);
    capture (pacer, 0);
    EXPECT_EQ (pacer.bufferForFrame (0), 0);
    constexpr int backlog = 48;
    for (int n = 1; n <= backlog; ++n)
        capture (pacer, pacer.frameTime (n));
    int longestRepeat = 0, run = 0, shown = 0;
    for (int n = 1; n <= backlog; ++n)
    {
        const int buffer = pacer.bufferForFrame (n);
        run = buffer == shown ? run + 1 : 0;
        shown = buffer;
        longestRepeat = std::max (longestRepeat, run);
    }
    EXPECT_LE (longestRepeat, 6) << "frames that show an older picture than theirs in a row";
}

// The same writer, held up while the window animates a little in every picture and a key lights
// in one of them: that picture is kept and shown at its own frame, however far behind the writer
// is; a still window's pictures thin out evenly as before.
TEST (VideoFramePacing, AWriterFarBehindKeepsThePictureInWhichSomethingAppearedAtItsOwnFrame)
{
    struct Case
    {
        int backlog, lit;
    };
    for (const auto c : { Case { 48, 20 }, Case { 48, 3 }, Case { 48, 45 }, Case { 150, 77 }, Case { 600, 301 } })
    {
        SCOPED_TRACE (juce::String (c.backlog) + " frames behind, lit at " + juce::String (c.lit));
        VideoFramePacer pacer (60, 12);
        std::vector<int> shows (12, -1); // the picture (by frame) that each buffer holds
        auto take = [&] (int n, int64_t change)
        {
            const int index = pacer.beginCapture (pacer.frameTime (n));
            ASSERT_GE (index, 0);
            shows[(size_t) index] = n;
            pacer.commitCapture (index, change);
        };
        take (0, 0);
        EXPECT_EQ (pacer.bufferForFrame (0), 0);
        for (int n = 1; n <= c.backlog; ++n)
            take (n, n == c.lit ? 400 : 3 + n % 5);
        int firstLit = -1;
        for (int n = 1; n <= c.backlog && firstLit < 0; ++n)
            if (shows[(size_t) pacer.bufferForFrame (n)] >= c.lit)
                firstLit = n;
        EXPECT_EQ (firstLit, c.lit) << "the key shows lit in the frame of the picture that first showed it";
    }
}

// A writer whose encoder is slower than the frame rate passes over frames and asks for a later one:
// the picture it is given shows from the frame its arrival belongs to, not from the frame asked for
// (a key lit in frame 20 and sent when frame 29 was asked for still shows from frame 20), and a
// frame with no new picture says so.
TEST (VideoFramePacing, AWriterThatPassesOverFramesLearnsTheFrameEachPictureFirstShowsIn)
{
    struct Case
    {
        int64_t arrival; // of the second picture, in 100-ns units after the first
        int64_t skipped;
        int asked, firstFrame;
    };
    const Case cases[] = { { 20 * 166667, 0, 29, 20 },        // on a frame's time
                           { 3250001, 0, 29, 20 },             // just after frame 19's deadline (its time and half a period)
                           { 3250000, 0, 29, 19 },             // by frame 19's deadline
                           { 20 * 166667, 500000, 29, 17 },    // 50 ms left out with the sound: three frames earlier
                           { 20 * 166667, 0, 20, 20 },         // a writer that asks for every frame
                           { 40 * 166667, 0, 29, 29 } };       // not yet due: frame 29 repeats frame 0
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.arrival) + " asked " + juce::String (c.asked));
        VideoFramePacer pacer (60, 12);
        pacer.setSkipped (c.skipped);
        const int first = pacer.beginCapture (0);
        pacer.commitCapture (first, 0);
        ASSERT_EQ (pacer.bufferForFrame (0), first);
        const int second = pacer.beginCapture (c.arrival);
        pacer.commitCapture (second, 100);
        bool repeated = true;
        int64_t firstFrame = -1;
        const bool due = c.firstFrame < c.asked || c.arrival <= pacer.frameTime (c.asked) + c.skipped + 83333;
        EXPECT_EQ (pacer.bufferForFrame (c.asked, &repeated, &firstFrame), due ? second : first);
        EXPECT_EQ (repeated, ! due);
        EXPECT_EQ (firstFrame, c.firstFrame);
    }
}

// A writer behind by more than it may be passes over frames and takes every picture due at once:
// the one in which a note first shows is the one it gets, at that picture's own frame, and the
// pictures after it come with the next frame asked for; with no note among them, the newest.
TEST (VideoFramePacing, AWriterThatPassesOverFramesSendsTheNotesPictureAtItsOwnFrame)
{
    struct Case
    {
        const char* what;
        int noteAt; // the frame of the picture the note first shows in; -1: none
        int firstShown, firstFrame;
    };
    const Case cases[] = { { "the note in the first picture of the batch", 1, 1, 1 },
                           { "the note in the middle", 4, 4, 4 },
                           { "the note in the newest picture", 10, 10, 10 },
                           { "no note: the newest picture", -1, 10, 10 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VideoFramePacer pacer (60, 12);
        std::vector<int> shows (12, -1); // the frame whose picture each buffer holds
        for (int n = 0; n <= 10; ++n)
        {
            const int index = pacer.beginCapture (pacer.frameTime (n));
            ASSERT_GE (index, 0);
            shows[(size_t) index] = n;
            pacer.commitCapture (index, n == c.noteAt ? (1 << 24) + 50 : 5, -1, n == c.noteAt);
            if (n == 0)
            {
                ASSERT_EQ (pacer.bufferForFrame (0), index);
            }
        }
        bool repeated = true;
        int64_t firstFrame = -1;
        const int sent = pacer.bufferForFrame (14, &repeated, &firstFrame);
        ASSERT_GE (sent, 0);
        EXPECT_FALSE (repeated);
        EXPECT_EQ (shows[(size_t) sent], c.firstShown);
        EXPECT_EQ (firstFrame, c.firstFrame);
        // The next frame asked for takes the rest, the newest of them shown from its own frame.
        const int next = pacer.bufferForFrame (15, &repeated, &firstFrame);
        EXPECT_EQ (shows[(size_t) next], 10);
        EXPECT_EQ (repeated, c.firstShown == 10);
        if (c.firstShown != 10)
        {
            EXPECT_EQ (firstFrame, 10);
        }
    }
}

// A busy message thread grabs a picture long after the window was asked to show what it holds (or
// after the note it shows sounded): the picture counts from then, but never from after its grab nor
// from before a picture before it that showed something new. A waiting picture grabbed in between
// that showed nothing new goes.
TEST (VideoFramePacing, APictureGrabbedLateCountsFromWhenItsContentWasMade)
{
    struct Case
    {
        const char* what;
        int64_t madeAt, secondChange;
        int firstFrame; // that shows the late picture
    };
    const Case cases[] = {
        { "no earlier time known", -1, 0, 6 },
        { "made 60 ms before its grab", 40 * ms, 0, 2 },
        { "made before a picture before it that showed something", 10 * ms, 50, 2 },
        { "made before a picture before it that showed nothing new", 10 * ms, 0, 1 },
        { "said to be made after its grab", 150 * ms, 0, 6 },
    };
    for (const auto& c : cases)
    {
        VideoFramePacer pacer (60);
        capture (pacer, 1000 * ms);
        const int second = pacer.beginCapture (1000 * ms + 30 * ms); // frame 2's picture
        pacer.commitCapture (second, c.secondChange);
        const int late = pacer.beginCapture (1000 * ms + 100 * ms);
        pacer.commitCapture (late, 50, c.madeAt >= 0 ? 1000 * ms + c.madeAt : -1);
        int shownFrom = -1;
        for (int n = 0; n < 10 && shownFrom < 0; ++n)
            if (pacer.bufferForFrame (n) == late)
                shownFrom = n;
        EXPECT_EQ (shownFrom, c.firstFrame) << c.what;
    }
}

// While a change made earlier is awaited, a picture that shows nothing new is given back: the
// picture before stays on and the buffer is free again. One that painted over a waiting picture
// cannot be given back, as that picture is gone.
TEST (VideoFramePacing, APictureGivenBackLeavesThePictureBeforeOnAndItsBufferFree)
{
    VideoFramePacer pacer (60, 2);
    capture (pacer, 0);
    const int unwanted = pacer.beginCapture (20 * ms);
    ASSERT_GE (unwanted, 0);
    EXPECT_TRUE (pacer.discardCapture (unwanted));
    EXPECT_FALSE (pacer.discardCapture (unwanted)) << "given back once";
    const int shown = pacer.bufferForFrame (0);
    EXPECT_NE (shown, unwanted);
    EXPECT_EQ (pacer.bufferForFrame (3), shown) << "no frame shows the picture given back";
    EXPECT_EQ (pacer.beginCapture (60 * ms), unwanted) << "its buffer is free again";
    pacer.commitCapture (unwanted);
    const int overWaiting = pacer.beginCapture (70 * ms); // the pool is full: the waiting picture is painted over
    EXPECT_EQ (overWaiting, unwanted);
    EXPECT_FALSE (pacer.discardCapture (overWaiting));
}

TEST (VideoFramePacing, AWriterThatStartsAfterAFullPoolWritesTheFirstPictureAsFrameZero)
{
    // The encoder can take seconds to start on a busy machine: the pool fills and thins out
    // before the first frame is asked for.
    VideoFramePacer pacer (60, 12);
    const int first = pacer.beginCapture (0);
    pacer.commitCapture (first);
    for (int n = 1; n <= 600; ++n)
        capture (pacer, pacer.frameTime (n));
    EXPECT_EQ (pacer.bufferForFrame (0), first) << "the first picture is kept for frame 0";
    EXPECT_GE (pacer.bufferForFrame (600), 0);
}

TEST (VideoFramePacing, ALeftOutStretchMovesLaterFramesToLaterPicturesUntilItIsGivenBack)
{
    VideoFramePacer pacer (60);
    capture (pacer, 0);
    EXPECT_EQ (pacer.bufferForFrame (0), 0);
    const auto dueBefore = pacer.dueFrames (2000 * ms);
    pacer.setSkipped (-100 * ms);
    EXPECT_EQ (pacer.skipped(), 0) << "never negative";
    pacer.setSkipped (500 * ms);
    EXPECT_EQ (pacer.dueFrames (2000 * ms), dueBefore - 30) << "half a second fewer frames at 60 fps";

    // A picture 500 ms after frame 6's time belongs to frame 6 now, not to frame 36.
    capture (pacer, 100 * ms + 500 * ms);
    for (int n = 1; n < 6; ++n)
        EXPECT_EQ (pacer.bufferForFrame (n), 0) << n;
    EXPECT_EQ (pacer.bufferForFrame (6), 1);

    // Given back (the sound caught up): the next picture waits for its own frame, which repeats.
    pacer.setSkipped (0);
    EXPECT_EQ (pacer.dueFrames (2000 * ms), dueBefore);
    const int next = pacer.beginCapture (700 * ms);
    pacer.commitCapture (next);
    EXPECT_EQ (pacer.bufferForFrame (7), 1) << "700 ms is frame 42's picture again";
    EXPECT_EQ (pacer.bufferForFrame (42), next);
}

TEST (VideoFramePacing, TwelveBuffersAtMostThenAWaitingOneIsReplacedOrThePictureDropped)
{
    VideoFramePacer pacer (60, 12);
    capture (pacer, 0);
    EXPECT_EQ (pacer.bufferForFrame (0), 0);
    for (int i = 1; i < 12; ++i)
        capture (pacer, i * ms);
    EXPECT_EQ (pacer.bufferCount(), 12);
    // Pool full, one current and eleven waiting: a waiting buffer is painted over, not the
    // newest (at 11 ms, alone before 20 ms) but one between two close neighbours.
    const int reused = pacer.beginCapture (20 * ms);
    EXPECT_GE (reused, 1);
    EXPECT_LT (reused, 11);
    pacer.commitCapture (reused);
    EXPECT_EQ (pacer.counters().superseded, 1);
    EXPECT_EQ (pacer.bufferCount(), 12);

    VideoFramePacer tiny (60, 1);
    capture (tiny, 0);
    EXPECT_EQ (tiny.bufferForFrame (0), 0);
    EXPECT_EQ (tiny.beginCapture (ms), -1) << "the only buffer is shown and nothing waits";
    EXPECT_EQ (tiny.counters().dropped, 1);

    tiny.close();
    EXPECT_EQ (tiny.beginCapture (2 * ms), -1);
    EXPECT_EQ (tiny.counters().arrived, 2) << "pictures after close are not counted";
}

