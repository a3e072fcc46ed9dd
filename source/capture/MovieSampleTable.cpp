// Reading and rewriting the sample tables of an ordinary QuickTime or MP4 file's index.

#include "capture/MovieSampleTable.h"

#include <algorithm>
#include <memory>

namespace moviesamples
{
namespace
{
/** One box of the index: a container's children, or any other box's payload kept as it is. */
struct Box
{
    // A container carries its content in children and leaves payload empty; any other box does the
    // reverse. writeBox picks one of the two by the container flag, so whoever fills a box has to
    // keep them in step.
    juce::String type;
    bool container = false;
    std::vector<uint8_t> payload;
    std::vector<Box> children;

    // Gives the first child of that type, or null. The pointer leads into the children vector, so
    // it goes stale once that vector grows or is replaced.
    Box* child (const char* name)
    {
        for (auto& c : children)
            if (c.type == name)
                return &c;
        return nullptr;
    }
};

// Just the path down to the sample tables is opened. Any other box, an edit list for instance,
// stays a block of bytes and is written back exactly as it was read.
bool isContainer (const juce::String& type)
{
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl";
}

// Box fields are big-endian: the bytes 00 00 02 58 give 600. Each byte is widened to unsigned
// before its shift, since a plain int would run into its sign bit at 24.
uint32_t read32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
}

uint64_t read64 (const uint8_t* p)
{
    return ((uint64_t) read32 (p) << 32) | read32 (p + 4);
}

void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((uint8_t) (v >> shift));
}

void put64 (std::vector<uint8_t>& out, uint64_t v)
{
    put32 (out, (uint32_t) (v >> 32));
    put32 (out, (uint32_t) v);
}

/** Parses the boxes in [data, data + size); false when one runs past the end. */
bool parseBoxes (const uint8_t* data, size_t size, std::vector<Box>& out, int depth = 0)
{
    size_t at = 0;
    while (at + 8 <= size)
    {
        // The length counts the header too. A value of 1 means that the real length follows the
        // type as 64 bits, and 0 means that the box reaches to the end of the data.
        uint64_t length = read32 (data + at);
        size_t header = 8;
        if (length == 1)
        {
            if (at + 16 > size)
                return false;
            length = read64 (data + at + 8);
            header = 16;
        }
        else if (length == 0)
        {
            length = size - at;
        }
        // A length below the header would make bodySize wrap around. The upper bound is compared
        // with what is left, not added to at, so a huge 64-bit length cannot overflow past the
        // test.
        if (length < header || length > size - at)
            return false;
        Box box;
        box.type = juce::String::fromUTF8 ((const char*) data + at + 4, 4);
        const auto* body = data + at + header;
        const auto bodySize = (size_t) length - header;
        // The depth limit bounds the recursion. A container nested deeper is kept as plain
        // payload, which still writes back to the same bytes.
        box.container = isContainer (box.type) && depth < 8;
        if (box.container)
        {
            if (! parseBoxes (body, bodySize, box.children, depth + 1))
                return false;
        }
        else
        {
            box.payload.assign (body, body + bodySize);
        }
        out.push_back (std::move (box));
        at += (size_t) length;
    }
    // One to seven stray bytes after the last box count as a failure; an empty container passes,
    // with both sides 0.
    return at == size;
}

// The children are written into a buffer first, because a box's length stands before its content.
// Parent lengths thus follow by themselves when a table inside has changed size.
void writeBox (const Box& box, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> body;
    if (box.container)
        for (const auto& c : box.children)
            writeBox (c, body);
    else
        body = box.payload;
    // A body of 100 bytes gets the length 108. Past 32 bits the length field holds 1 and a 64-bit
    // length follows the type, which adds 8 more bytes to the header and so to the length.
    const uint64_t length = body.size() + 8;
    if (length > 0xffffffffu)
    {
        put32 (out, 1);
        out.insert (out.end(), box.type.toRawUTF8(), box.type.toRawUTF8() + 4);
        put64 (out, length + 8);
    }
    else
    {
        put32 (out, (uint32_t) length);
        out.insert (out.end(), box.type.toRawUTF8(), box.type.toRawUTF8() + 4);
    }
    out.insert (out.end(), body.begin(), body.end());
}

/** The top-level boxes' types and places; false when the sizes do not add up to the file (the
    boxes before the first that does not fit are listed). */
bool listTopLevel (juce::FileInputStream& in, std::vector<TopLevelBox>& boxes)
{
    const auto total = in.getTotalLength();
    int64_t at = 0;
    while (at + 8 <= total)
    {
        uint8_t head[16] {};
        in.setPosition (at);
        if (in.read (head, 8) != 8)
            return false;
        TopLevelBox box;
        box.offset = at;
        box.length = (int64_t) read32 (head);
        box.type = juce::String::fromUTF8 ((const char*) head + 4, 4);
        if (box.length == 1)
        {
            // The first read stopped right after the type, where the 64-bit length begins, so no
            // new position is set.
            if (in.read (head + 8, 8) != 8)
                return false;
            box.length = (int64_t) read64 (head + 8);
            box.header = 16;
        }
        else if (box.length == 0)
        {
            box.length = total - at;
        }
        // A 64-bit length with its top bit set turns negative in the cast and fails the first
        // comparison.
        if (box.length < box.header || box.length > total - at)
            return false;
        boxes.push_back (box);
        at += box.length;
    }
    return at == total;
}

struct Index
{
    std::vector<TopLevelBox> top;
    // The offset stays -1 until a "moov" is found. It is also the place in the file where the
    // rewritten index goes.
    int64_t moovOffset = -1, moovLength = 0;
    std::vector<Box> moov; // the moov box itself, as the only entry
};

bool readIndex (const juce::File& file, Index& index, juce::String& why)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        why = "the file could not be read";
        return false;
    }
    if (! listTopLevel (in, index.top))
    {
        why = "its boxes do not add up to the file";
        return false;
    }
    // The loop looks at the whole list even after an index was found, so a fragment behind it
    // still refuses the file. With several "moov" boxes the last one counts.
    for (const auto& b : index.top)
    {
        if (b.type == "moof")
        {
            why = "it is fragmented";
            return false;
        }
        if (b.type == "moov")
        {
            index.moovOffset = b.offset;
            index.moovLength = b.length;
        }
    }
    if (index.moovOffset < 0 || index.moovLength > (int64_t) 1 << 31)
    {
        why = "it has no index";
        return false;
    }
    std::vector<uint8_t> bytes ((size_t) index.moovLength);
    in.setPosition (index.moovOffset);
    if (in.read (bytes.data(), (int) bytes.size()) != (int) bytes.size() || ! parseBoxes (bytes.data(), bytes.size(), index.moov)
        || index.moov.size() != 1)
    {
        why = "its index could not be read";
        return false;
    }
    return true;
}

/** A full box's entries after its version and flags (and any fields before the count). */
struct Reader
{
    // A reference, so the payload has to outlive the reader. A read past the end returns 0 and
    // clears ok for good, which lets callers read on and test ok once afterwards.
    const std::vector<uint8_t>& p;
    size_t at = 0;
    bool ok = true;
    uint32_t u32()
    {
        if (at + 4 > p.size())
        {
            ok = false;
            return 0;
        }
        const auto v = read32 (p.data() + at);
        at += 4;
        return v;
    }
    uint64_t u64()
    {
        // The high half is read in a statement of its own: the operands of | have no fixed order,
        // and both calls move the position.
        const uint64_t high = u32();
        return (high << 32) | u32();
    }
};

// Fills the samples table by table: sizes, durations and sync marks first, then the offsets, which
// are sums of the sizes and so need them. Tables that fall short are mostly noted in the readers'
// ok flags and judged together at the end; after a false return the track may be half filled.
bool readTrack (Box& trak, Track& track, juce::String& why)
{
    auto* mdia = trak.child ("mdia");
    auto* hdlr = mdia != nullptr ? mdia->child ("hdlr") : nullptr;
    auto* mdhd = mdia != nullptr ? mdia->child ("mdhd") : nullptr;
    auto* minf = mdia != nullptr ? mdia->child ("minf") : nullptr;
    auto* stbl = minf != nullptr ? minf->child ("stbl") : nullptr;
    // The handler type occupies bytes 8 to 11 of its payload, hence 12. The 24 bytes of "mdhd"
    // cover the timescale in both of its versions.
    if (hdlr == nullptr || mdhd == nullptr || stbl == nullptr || hdlr->payload.size() < 12 || mdhd->payload.size() < 24)
    {
        why = "a track lacks its header or sample table";
        return false;
    }
    track.handler = juce::String::fromUTF8 ((const char*) hdlr->payload.data() + 8, 4);
    // Version and flags take 4 bytes, then come two times of 4 bytes each (timescale at 12) or, in
    // version 1, of 8 bytes each (timescale at 20).
    track.timescale = read32 (mdhd->payload.data() + (mdhd->payload[0] == 1 ? 20 : 12));

    auto* stts = stbl->child ("stts");
    auto* stsz = stbl->child ("stsz");
    auto* stsc = stbl->child ("stsc");
    auto* stco = stbl->child ("stco");
    auto* co64 = stbl->child ("co64");
    auto* stss = stbl->child ("stss");
    if (stts == nullptr || stsz == nullptr || stsc == nullptr || (stco == nullptr && co64 == nullptr))
    {
        why = "a sample table lacks a part";
        return false;
    }

    Reader sizes { stsz->payload };
    sizes.u32();
    const auto fixedSize = sizes.u32();
    const auto count = sizes.u32();
    // The count comes straight from the file and decides the allocation below, so it is bounded
    // first.
    if (count > 50000000)
    {
        why = "a sample table is too large";
        return false;
    }
    track.samples.assign (count, {});
    // A fixed size other than 0 holds for the whole track, and then no list of sizes is read.
    for (auto& s : track.samples)
        s.size = fixedSize != 0 ? fixedSize : sizes.u32();

    Reader times { stts->payload };
    times.u32();
    size_t n = 0;
    // Runs of equal durations are spread out: the entries (3, 100) and (1, 50) give 100, 100, 100,
    // 50. Runs beyond the sample count are cut off.
    for (auto entries = times.u32(); entries > 0 && times.ok; --entries)
    {
        const auto run = times.u32();
        const auto delta = times.u32();
        for (uint32_t k = 0; k < run && n < count; ++k)
            track.samples[n++].duration = delta;
    }
    // Too few durations fail the track; the flag of the sizes is borrowed to carry that to the
    // final check.
    if (n != count)
        sizes.ok = false;

    // Without this table each sample keeps its default of sync. With it, just the listed samples
    // are, numbered from 1; a number outside the track, or the 0 of an exhausted reader, marks
    // nothing.
    if (stss != nullptr)
    {
        for (auto& s : track.samples)
            s.sync = false;
        Reader sync { stss->payload };
        sync.u32();
        for (auto entries = sync.u32(); entries > 0 && sync.ok; --entries)
            if (const auto number = sync.u32(); number >= 1 && number <= count)
                track.samples[number - 1].sync = true;
    }

    std::vector<uint64_t> chunks;
    Reader offsets { co64 != nullptr ? co64->payload : stco->payload };
    offsets.u32();
    const auto chunkCount = offsets.u32();
    // Bounds the list before it grows: a chunk count far above the sample count is taken as a
    // broken table.
    if (chunkCount > count + 1)
        offsets.ok = false;
    for (uint32_t c = 0; c < chunkCount && offsets.ok; ++c)
        chunks.push_back (co64 != nullptr ? offsets.u64() : offsets.u32());

    Reader runs { stsc->payload };
    runs.u32();
    struct Run
    {
        uint32_t firstChunk, perChunk, description;
    };
    std::vector<Run> table;
    for (auto entries = runs.u32(); entries > 0 && runs.ok && table.size() <= chunks.size(); --entries)
    {
        const auto first = runs.u32();
        const auto per = runs.u32();
        const auto description = runs.u32();
        table.push_back ({ first, per, description });
    }
    // A run holds from its first chunk, counted from 1, until the next run's first chunk. With 5
    // chunks and the runs (1, 3) and (4, 2), chunks 1 to 3 hold 3 samples each and chunks 4 and 5
    // hold 2 each, 13 in all.
    size_t sample = 0;
    for (size_t r = 0; r < table.size() && runs.ok; ++r)
    {
        const auto end = r + 1 < table.size() ? (size_t) table[r + 1].firstChunk - 1 : chunks.size();
        // A first chunk of 0 wraps to a huge index here, and the test against chunks.size() ends
        // the loop at once.
        for (auto c = (size_t) table[r].firstChunk - 1; c < end && c < chunks.size(); ++c)
        {
            // Samples lie back to back in their chunk: one at 1000 with the sizes 200 and 300 puts
            // its samples at 1000 and 1200.
            auto at = chunks[c];
            for (uint32_t k = 0; k < table[r].perChunk && sample < count; ++k, ++sample)
            {
                track.samples[sample].offset = at;
                track.samples[sample].description = table[r].description;
                at += track.samples[sample].size;
            }
        }
    }
    if (! sizes.ok || ! times.ok || ! offsets.ok || ! runs.ok || sample != count)
    {
        why = "a sample table does not add up";
        return false;
    }
    return true;
}

std::vector<uint8_t> fullBoxHead()
{
    // Version 0 and no flags, the four bytes that each rebuilt table starts with.
    return { 0, 0, 0, 0 };
}
} // namespace

std::vector<TopLevelBox> topLevelBoxes (const juce::File& file, bool& whole)
{
    juce::FileInputStream in (file);
    std::vector<TopLevelBox> top;
    // When the listing breaks off, the boxes found so far are still returned, with whole false; a
    // file that does not open gives an empty list.
    whole = in.openedOk() && listTopLevel (in, top);
    return top;
}

bool isFragmented (const juce::File& file)
{
    bool whole = false;
    const auto top = topLevelBoxes (file, whole);
    return whole && std::any_of (top.begin(), top.end(), [] (const TopLevelBox& b) { return b.type == "moof"; });
}

bool readTracks (const juce::File& file, std::vector<Track>& tracks, juce::String& why)
{
    Index index;
    if (! readIndex (file, index, why))
        return false;
    // Cleared once the index is read, so a failure before this leaves the caller's list as it was.
    // A track that fails later leaves the tracks read before it in the list.
    tracks.clear();
    for (auto& box : index.moov[0].children)
    {
        if (box.type != "trak")
            continue;
        Track track;
        if (! readTrack (box, track, why))
            return false;
        tracks.push_back (std::move (track));
    }
    return true;
}

// Works on the parsed index in memory and opens the file for writing after the last track has been
// dealt with, so a refusal on any track leaves the file as it was.
bool repeatVideoSamplesPerFrame (const juce::File& file, int framesPerSecond, juce::String& why)
{
    Index index;
    if (! readIndex (file, index, why))
        return false;
    // The new index is usually longer than the old one and would overwrite whatever came after it.
    if (index.top.back().type != "moov")
    {
        why = "its index is not at its end";
        return false;
    }
    if (framesPerSecond < 1)
    {
        why = "no frame rate";
        return false;
    }

    bool changed = false;
    for (auto& trak : index.moov[0].children)
    {
        if (trak.type != "trak")
            continue;
        Track track;
        // Tracks of other kinds are read as well, so a sound track with broken tables also refuses
        // the file.
        if (! readTrack (trak, track, why))
            return false;
        if (track.handler != "vide" || track.samples.empty())
            continue;
        // No null checks are needed: readTrack has just found each of these boxes.
        auto* stbl = trak.child ("mdia")->child ("minf")->child ("stbl");
        // These tables describe samples by position or by composition time. They are not rebuilt
        // below and would no longer match once samples are repeated.
        for (const char* unsupported : { "ctts", "sdtp", "stps", "cslg" })
            if (stbl->child (unsupported) != nullptr)
            {
                why = juce::String ("its video track has a ") + unsupported + " table";
                return false;
            }
        if (track.timescale % (uint32_t) framesPerSecond != 0)
        {
            why = "its video timescale " + juce::String (track.timescale) + " is no multiple of " + juce::String (framesPerSecond);
            return false;
        }
        // Ticks per frame: a timescale of 600 gives 24 at 25 frames per second, while 29 does not
        // divide it and was refused above.
        const uint64_t unit = track.timescale / (uint32_t) framesPerSecond;

        // Each picture from the frame its start falls on to the frame its end falls on, and at
        // least one frame. A picture shorter than a frame (the muxer moves a picture whose time it
        // already gave by one tick) takes one all the same; the frames it takes beyond its time
        // come off the pictures after it, or at the end off the latest pictures that last several.
        std::vector<uint64_t> counts (track.samples.size(), 0);
        uint64_t end = 0, placed = 0;
        for (size_t i = 0; i < track.samples.size(); ++i)
        {
            end += track.samples[i].duration;
            // The picture's end, rounded to the nearest frame. With a unit of 10, the durations
            // 30, 9, 1, 20 end on frames 3, 4, 4, 6 and get 3, 1, 1, 1 frames: the one-tick
            // picture takes its frame from the one after it. The inner min keeps the subtraction
            // from wrapping when placed is already past upTo.
            const uint64_t upTo = (end + unit / 2) / unit;
            counts[i] = std::max<uint64_t> (1, upTo - std::min (placed, upTo));
            placed += counts[i];
        }
        const uint64_t wanted = std::max<uint64_t> ((end + unit / 2) / unit, track.samples.size());
        // Frames taken too many come off from the back, leaving each picture at least one. With a
        // unit of 10, the durations 30 and 1 first get 3 and 1 frames where 3 are wanted, so the
        // first picture drops to 2. The condition tests i before lowering it, so index 0 is still
        // visited.
        for (size_t i = counts.size(); i-- > 0 && placed > wanted;)
        {
            const auto cut = std::min (counts[i] - 1, placed - wanted);
            counts[i] -= cut;
            placed -= cut;
        }
        // What the grid leaves over (or takes beyond) goes to the last frame: the track's length stays.
        const uint64_t beforeLast = (placed - 1) * unit;
        // The last frame needs a duration of at least one tick that fits the 32-bit field.
        if (beforeLast >= end || end - beforeLast > 0xffffffffu)
        {
            why = "it has more pictures than frames";
            return false;
        }
        std::vector<Sample> frames;
        for (size_t i = 0; i < counts.size(); ++i)
            for (uint64_t k = 0; k < counts[i]; ++k)
            {
                // The copy keeps offset, size, sync mark and description, so a repeat refers to
                // the same bytes in the file.
                auto copy = track.samples[i];
                copy.duration = (uint32_t) unit;
                frames.push_back (copy);
            }
        frames.back().duration = (uint32_t) (end - beforeLast);
        if (frames.size() == track.samples.size() && frames.back().duration == track.samples.back().duration)
            continue; // already one picture per frame

        std::vector<uint8_t> stts = fullBoxHead(), stsz = fullBoxHead(), stsc = fullBoxHead(), chunks = fullBoxHead(),
                             stss = fullBoxHead();
        // Two entries are enough, as no frame but the last can differ from the unit: 3 frames of
        // 10, 10 and 11 ticks become (2, 10) and (1, 11).
        const bool lastDiffers = frames.back().duration != unit;
        put32 (stts, lastDiffers ? 2u : 1u);
        put32 (stts, (uint32_t) frames.size() - (lastDiffers ? 1u : 0u));
        put32 (stts, (uint32_t) unit);
        if (lastDiffers)
        {
            put32 (stts, 1);
            put32 (stts, frames.back().duration);
        }
        // A fixed size of 0 announces that a list of sizes follows.
        put32 (stsz, 0);
        put32 (stsz, (uint32_t) frames.size());
        for (const auto& f : frames)
            put32 (stsz, f.size);
        // One sample per chunk, so that a repeated sample can point to its picture's bytes.
        std::vector<std::pair<uint32_t, uint32_t>> runs; // first chunk, description
        // A new run starts just where the description changes; a track with a single description
        // needs one run starting at chunk 1.
        for (size_t i = 0; i < frames.size(); ++i)
            if (runs.empty() || runs.back().second != frames[i].description)
                runs.push_back ({ (uint32_t) i + 1, frames[i].description });
        put32 (stsc, (uint32_t) runs.size());
        for (const auto& r : runs)
        {
            put32 (stsc, r.first);
            put32 (stsc, 1);
            put32 (stsc, r.second);
        }
        // One offset beyond 32 bits makes the whole table 64-bit. The box type is set from the
        // same flag below, since a reader takes the entry width from the type.
        const bool wide = std::any_of (frames.begin(), frames.end(), [] (const Sample& f) { return f.offset > 0xffffffffu; });
        put32 (chunks, (uint32_t) frames.size());
        for (const auto& f : frames)
            wide ? put64 (chunks, f.offset) : put32 (chunks, (uint32_t) f.offset);
        uint32_t syncCount = 0;
        for (const auto& f : frames)
            syncCount += f.sync ? 1 : 0;
        put32 (stss, syncCount);
        // Sync samples are numbered anew from 1 in the repeated sequence, and each repeat of a
        // sync picture is listed too.
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].sync)
                put32 (stss, (uint32_t) i + 1);

        // Looked up before the loop, which moves the boxes out of stbl.
        const bool hadSyncTable = stbl->child ("stss") != nullptr;
        std::vector<Box> rebuilt;
        // The replaced tables keep their places among the children, and boxes not named here, such
        // as the sample descriptions, move over unchanged.
        for (auto& c : stbl->children)
        {
            if (c.type == "stts")
                c.payload = stts;
            else if (c.type == "stsz")
                c.payload = stsz;
            else if (c.type == "stsc")
                c.payload = stsc;
            else if (c.type == "stco" || c.type == "co64")
            {
                c.type = wide ? "co64" : "stco";
                c.payload = chunks;
            }
            else if (c.type == "stss")
            {
                if (syncCount == frames.size())
                    continue; // every sample stands alone: no table
                c.payload = stss;
            }
            rebuilt.push_back (std::move (c));
        }
        if (! hadSyncTable && syncCount != frames.size())
        {
            Box box;
            box.type = "stss";
            box.payload = stss;
            rebuilt.push_back (std::move (box));
        }
        stbl->children = std::move (rebuilt);
        changed = true;
    }
    // With nothing to change the file is not even opened for writing.
    if (! changed)
        return true;

    std::vector<uint8_t> moov;
    writeBox (index.moov[0], moov);
    // The index is the file's last box: the samples before it keep their places.
    std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
    // Opening an existing file this way keeps its content, so the position is set back to the
    // start of the old index before writing.
    if (out == nullptr || ! out->openedOk() || ! out->setPosition (index.moovOffset) || ! out->write (moov.data(), moov.size()))
    {
        why = "the new index could not be written";
        return false;
    }
    out->flush();
    // Cuts the file right after the new index: were it shorter than the old one, leftover bytes
    // would follow it and the boxes would no longer add up.
    if (out->getStatus().failed() || ! out->truncate().wasOk())
    {
        why = "the new index could not be written";
        return false;
    }
    return true;
}
} // namespace moviesamples
