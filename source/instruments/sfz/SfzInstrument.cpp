/*
 * Turns parsed SFZ text into a playable instrument, and measures how long one may sound after its
 * last note-off. Loading from a file or from a string ends in the same builder, which takes the
 * regions in text order, asks for a sample once per path and keeps the regions that got one. The
 * tail comes either from a built instrument or from the text alone, with sample headers in place
 * of decoded audio. Problems with single opcodes or samples go to the log, while the reason string
 * tells why a whole load failed.
 */
#include "instruments/sfz/SfzInstrument.h"

#include "engine/Log.h"
#include "instruments/sfz/SfzNumbers.h"
#include "instruments/sfz/SfzSampleCache.h"

#include <map>
#include <set>

namespace sfz
{
namespace
{
void logLine (const juce::String& file, int line, const juce::String& text)
{
    logMessage ("SFZ: " + file + " line " + juce::String (line) + ": " + text);
}

// Regions and samples are pushed in pairs, so samples[i] belongs to regions[i] and is never null.
// Null comes back with `reason` set, either because the load was abandoned or because no region
// was left.
std::unique_ptr<Instrument> build (const ParsedText& parsed, const juce::File& folder, const juce::String& name,
                                   juce::String& reason, const ShouldStop& stop = {})
{
    auto instrument = std::make_unique<Instrument>();
    std::set<juce::String> reported; // "file|name": each unknown opcode is logged once per file
    auto report = [&reported] (const juce::String& problem, const Opcode& op)
    {
        const bool unknown = problem == "unknown opcode";
        // The insert fails for a pair already in the set, so a repeated unknown opcode returns
        // here unlogged. Bad values skip this test and are logged each time.
        if (unknown && ! reported.insert (op.file + "|" + op.name).second)
            return;
        logLine (op.file, op.line, unknown ? "unknown opcode '" + op.name + "' is ignored"
                                           : "opcode '" + op.name + "' ignored: " + problem);
    };

    for (const auto& op : parsed.ignored)
        logLine (op.file, op.line, "'" + op.name + "' is outside any known header and is ignored");

    for (const auto& op : parsed.control)
    {
        // The length test is needed because containsOnly also accepts an empty string: a bare
        // "set_cc" would otherwise count as controller 0.
        if (op.name.startsWith ("set_cc") && op.name.substring (6).containsOnly ("0123456789") && op.name.length() > 6)
        {
            const int cc = op.name.substring (6).getIntValue();
            // Clamping comes first, so "200" is stored as 127 without a report; the cast below
            // then drops any fraction.
            const auto value = parseClamped (op.value, 0, 127);
            if (cc <= 127 && value)
                instrument->initialCc[(size_t) cc] = (int) *value;
            else
                report ("its value \"" + op.value + "\" is not a number in range", op);
        }
        else
            report ("unknown opcode", op);
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Both are keyed by full path: `decoded` lets regions share one sample, and `failed` keeps a
    // bad file from being tried again for each region that names it.
    std::map<juce::String, std::shared_ptr<const Sample>> decoded;
    std::set<juce::String> failed;
    const auto sampleFolder = folder.getChildFile (parsed.defaultPath);

    // Once asked to stop, the answer stays yes and nothing asks again.
    bool abandoned = false;
    // Writing the answer into `abandoned` lets the loop tell, after a sample comes back null,
    // whether the file was bad or the load was stopped.
    const ShouldStop checkStop = [&abandoned, &stop] { return abandoned = abandoned || (stop && stop()); };
    auto abandon = [&reason, &name]
    {
        reason = name + ": the load was abandoned";
        return nullptr;
    };

    for (const auto& text : parsed.regions)
    {
        if (checkStop())
            return abandon();
        auto region = buildRegion (text, parsed.curves, report);
        // Skipped before the keyswitch code below, so a region without a sample adds nothing to
        // the instrument-wide settings.
        if (region.sample.isEmpty())
        {
            logLine (region.file, region.line, "region has no sample and is skipped");
            continue;
        }
        const auto file = sampleFolder.getChildFile (region.sample);
        const auto key = file.getFullPathName();
        std::shared_ptr<const Sample> sample;
        if (auto found = decoded.find (key); found != decoded.end())
            sample = found->second;
        else if (failed.count (key) == 0)
        {
            juce::String why;
            sample = loadSharedSample (formats, file, why, checkStop);
            // Tested before the null check, so a sample cut short by a stop is not logged and
            // remembered as a broken file.
            if (abandoned)
                return abandon();
            if (sample == nullptr)
            {
                failed.insert (key);
                logLine (region.file, region.line, "sample '" + region.sample + "' could not be loaded (" + why
                                                       + "); its region is skipped");
            }
            else
                decoded[key] = sample;
        }
        else
            logLine (region.file, region.line, "sample '" + region.sample + "' could not be loaded; its region is skipped");

        if (sample == nullptr)
            continue;

        // Only a region that sets both ends in order counts. The result is one span, gaps
        // included: 24..30 and 36..40 give 24..40. The low end needs its own test for -1 (not set
        // yet), since jmin would keep the -1; jmax drops it unaided.
        if (region.swLokey >= 0 && region.swHikey >= region.swLokey)
        {
            instrument->keyswitchLo = instrument->keyswitchLo < 0 ? region.swLokey : juce::jmin (instrument->keyswitchLo, region.swLokey);
            instrument->keyswitchHi = juce::jmax (instrument->keyswitchHi, region.swHikey);
        }
        // The last playable region in the text that sets sw_default wins.
        if (region.swDefault >= 0)
            instrument->keyswitchDefault = region.swDefault;
        instrument->regions.push_back (std::move (region));
        instrument->samples.push_back (std::move (sample));
    }

    if (instrument->regions.empty())
    {
        reason = name + ": " + (parsed.regions.empty() ? "it holds no <region>" : "no region can play (every region's sample is missing or unreadable)");
        return nullptr;
    }
    return instrument;
}
} // namespace

// Adds up the samples by address, so one shared by ten regions counts once. The entries must not
// be null.
size_t Instrument::sampleBytes() const
{
    std::set<const Sample*> seen;
    size_t total = 0;
    for (const auto& s : samples)
        if (seen.insert (s.get()).second)
            total += s->bytes();
    return total;
}

std::unique_ptr<Instrument> loadInstrument (const juce::File& sfzFile, juce::String& reason, const ShouldStop& stop)
{
    ParsedText parsed;
    if (! parseSfzFile (sfzFile, parsed, reason, stop))
        return nullptr;
    return buildInstrument (parsed, sfzFile, reason, stop);
}

std::unique_ptr<Instrument> buildInstrument (const ParsedText& parsed, const juce::File& sfzFile, juce::String& reason,
                                             const ShouldStop& stop)
{
    return build (parsed, sfzFile.getParentDirectory(), sfzFile.getFileName(), reason, stop);
}

// Needs a samples entry for each region. A null entry is allowed here and becomes an extent of 0
// frames, for which regionTailSeconds returns just the release time.
float longestTailOf (const Instrument& instrument)
{
    float longest = 0.0f;
    for (size_t i = 0; i < instrument.regions.size(); ++i)
    {
        const auto& sample = instrument.samples[i];
        const SampleExtent extent { sample != nullptr ? sample->frames : 0, sample != nullptr ? sample->sampleRate : 0.0,
                                    sample != nullptr && sample->hasFileLoop };
        longest = std::max (longest, regionTailSeconds (instrument.regions[i], extent));
    }
    return longest;
}

namespace
{
/** A sample's length and rate from its header alone (nothing decoded); nothing read for a file
    that is missing, irregular (a FIFO would wait for a writer) or not audio. */
SampleExtent extentFromHeader (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! file.existsAsFile() || ! isRegularFile (file))
        return {};
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    const auto& meta = reader->metadataValues;
    // A loop needs both a count above zero and a start for the first one in the metadata.
    const bool fileLoop = meta.getValue ("NumSampleLoops", "0").getIntValue() > 0 && meta.containsKey ("Loop0Start");
    return { reader->lengthInSamples, reader->sampleRate, fileLoop };
}
} // namespace

// When `stop` says yes, the result covers just the regions seen so far, and the return value does
// not show it; a caller that cares must remember the answer itself, as the overload taking a file
// does.
float longestTailOf (const ParsedText& parsed, const juce::File& sfzFile, const ShouldStop& stop)
{
    float longest = 0.0f;
    const auto quiet = [] (const juce::String&, const Opcode&) {};
    std::unique_ptr<juce::AudioFormatManager> formats; // made only for an instrument that needs one
    std::map<juce::String, SampleExtent> extents;
    const auto sampleFolder = sfzFile.getParentDirectory().getChildFile (parsed.defaultPath);
    for (const auto& text : parsed.regions)
    {
        if (stop && stop())
            break;
        const auto region = buildRegion (text, parsed.curves, quiet);
        SampleExtent extent;
        // For other regions the tail is the release alone, so their extent stays empty and their
        // sample file is not opened.
        const bool playsToTheEnd = region.loopMode == LoopMode::oneShot || region.trigger == Trigger::release;
        if (playsToTheEnd && region.sample.isNotEmpty())
        {
            const auto file = sampleFolder.getChildFile (region.sample);
            auto found = extents.find (file.getFullPathName());
            // Empty extents are stored too, so a missing file is looked for once, however many
            // regions name it.
            if (found == extents.end())
            {
                if (formats == nullptr)
                {
                    formats = std::make_unique<juce::AudioFormatManager>();
                    formats->registerBasicFormats();
                }
                found = extents.emplace (file.getFullPathName(), extentFromHeader (*formats, file)).first;
            }
            extent = found->second;
        }
        longest = std::max (longest, regionTailSeconds (region, extent));
    }
    return longest;
}

std::optional<float> longestTailOf (const juce::File& sfzFile, const ShouldStop& stop)
{
    // Once asked to stop, the answer stays yes.
    bool stopped = false;
    const ShouldStop checkStop = [&stopped, &stop] { return stopped = stopped || (stop && stop()); };
    ParsedText parsed;
    juce::String reason;
    // A failed parse has two meanings here: nothing if it was stopped, a tail of 0 if the file
    // could not be read.
    if (! parseSfzFile (sfzFile, parsed, reason, checkStop))
        return stopped ? std::nullopt : std::optional<float> (0.0f);
    const float longest = longestTailOf (parsed, sfzFile, checkStop);
    // A stop part way leaves `longest` too short to trust, so it is dropped.
    if (stopped)
        return std::nullopt;
    return longest;
}

std::unique_ptr<Instrument> loadInstrumentFromText (const juce::String& text, const juce::File& folder, juce::String& reason)
{
    ParsedText parsed;
    if (! parseSfzText (text, folder, "instrument.sfz", parsed, reason))
        return nullptr;
    return build (parsed, folder, "instrument.sfz", reason);
}
} // namespace sfz
