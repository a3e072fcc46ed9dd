// Timed raw pictures as ffmpeg reads them: a stream of pictures at irregular times, read back by
// ffprobe and decoded by ffmpeg, keeps each picture's time, size, pixel format and pixels.

#include "capture/TimedPictureStream.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// Builds the stream in memory as one header, then a head and a block of four-byte pixels for each
// picture, and saves it for two tools to read. The text from ffprobe gives the format and packet
// times; the raw output of ffmpeg is then compared with the painted colours. Each picture is one
// flat colour made from its index, so a lost or reordered picture shows as a wrong size or byte.
TEST (TimedPictureStream, FfmpegReadsEachPictureAtItsTime)
{
    if (! juce::File ("/usr/bin/ffprobe").existsAsFile())
        GTEST_SKIP() << "needs ffmpeg (scripts/setup.sh)";
    // 300 x 200: a picture's block needs a size of several bytes, as a window's does.
    constexpr int width = 300, height = 200;
    // Milliseconds: 17 must come back as 0.017000. 70000 is more than the signed 16-bit offset a
    // Matroska block can hold from its cluster's time.
    const int64_t times[] = { 0, 17, 33, 500, 70000 };
    juce::MemoryOutputStream stream;
    const auto header = timedpictures::header (width, height);
    stream.write (header.data(), header.size());
    std::vector<uint8_t> pixels ((size_t) width * height * 4);
    for (size_t i = 0; i < std::size (times); ++i)
    {
        for (size_t p = 0; p < pixels.size(); p += 4)
        {
            pixels[p] = (uint8_t) (40 * i); // blue
            pixels[p + 1] = 7;
            pixels[p + 2] = (uint8_t) (200 - 10 * i); // red
            pixels[p + 3] = 255;
        }
        const auto head = timedpictures::pictureHead (times[i], pixels.size());
        stream.write (head.bytes.data(), head.size);
        stream.write (pixels.data(), pixels.size());
    }
    const auto folder = harmolux::test::testHome().getChildFile ("timed").getNonexistentSibling();
    folder.createDirectory();
    const auto file = folder.getChildFile ("pictures.mkv");
    ASSERT_TRUE (file.replaceWithData (stream.getData(), stream.getDataSize()));

    const auto probed = harmolux::test::toolOutput ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height,pix_fmt:packet=pts_time",
                                   "-of", "compact", file.getFullPathName() });
    EXPECT_TRUE (probed.contains ("codec_name=rawvideo|width=300|height=200|pix_fmt=bgra")) << probed;
    for (const char* t : { "pts_time=0.000000", "pts_time=0.017000", "pts_time=0.033000", "pts_time=0.500000", "pts_time=70.000000" })
        EXPECT_TRUE (probed.contains (t)) << t << " in " << probed;

    const auto raw = folder.getChildFile ("pictures.bgra");
    // Passthrough stops ffmpeg from repeating or dropping pictures to even out the gaps, which
    // would break the size check below.
    harmolux::test::toolOutput ({ "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-fps_mode", "passthrough", "-f", "rawvideo",
               raw.getFullPathName() });
    juce::MemoryBlock decoded;
    ASSERT_TRUE (raw.loadFileAsData (decoded));
    // Five pictures of 240000 bytes make 1200000; a shorter result must stop here, before the loop
    // reads past its end.
    ASSERT_EQ (decoded.getSize(), pixels.size() * std::size (times));
    for (size_t i = 0; i < std::size (times); ++i)
    {
        // Row 100, column 150: byte 120600 of each picture.
        const auto* at = static_cast<const uint8_t*> (decoded.getData()) + i * pixels.size() + 4 * (width * 100 + 150);
        EXPECT_EQ (at[0], 40 * i);
        EXPECT_EQ (at[2], 200 - 10 * i);
    }
    folder.deleteRecursively();
}
