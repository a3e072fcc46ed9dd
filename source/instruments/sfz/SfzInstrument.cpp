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

std::unique_ptr<Instrument> build (const ParsedText& parsed, const juce::File& folder, const juce::String& name,
                                   juce::String& reason, const ShouldStop& stop = {})
{
    auto instrument = std::make_unique<Instrument>();
    std::set<juce::String> reported; // "file|name": each unknown opcode is logged once per file
    auto report = [&reported] (const juce::String& problem, const Opcode& op)
    {
        const bool unknown = problem == "unknown opcode";
        if (unknown && ! reported.insert (op.file + "|" + op.name).second)
            return;
        logLine (op.file, op.line, unknown ? "unknown opcode '" + op.name + "' is ignored"
                                           : "opcode '" + op.name + "' ignored: " + problem);
    };

    for (const auto& op : parsed.ignored)
        logLine (op.file, op.line, "'" + op.name + "' is outside any known header and is ignored");

    for (const auto& op : parsed.control)
    {
        if (op.name.startsWith ("set_cc") && op.name.substring (6).containsOnly ("0123456789") && op.name.length() > 6)
        {
            const int cc = op.name.substring (6).getIntValue();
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
    std::map<juce::String, std::shared_ptr<const Sample>> decoded;
    std::set<juce::String> failed;
    const auto sampleFolder = folder.getChildFile (parsed.defaultPath);

    // Once asked to stop, the answer stays yes and nothing asks again.
    bool abandoned = false;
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

        if (region.swLokey >= 0 && region.swHikey >= region.swLokey)
        {
            instrument->keyswitchLo = instrument->keyswitchLo < 0 ? region.swLokey : juce::jmin (instrument->keyswitchLo, region.swLokey);
            instrument->keyswitchHi = juce::jmax (instrument->keyswitchHi, region.swHikey);
        }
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

std::optional<float> longestReleaseOf (const juce::File& sfzFile, const ShouldStop& stop)
{
    // Once asked to stop, the answer stays yes.
    bool stopped = false;
    const ShouldStop checkStop = [&stopped, &stop] { return stopped = stopped || (stop && stop()); };
    ParsedText parsed;
    juce::String reason;
    if (! parseSfzFile (sfzFile, parsed, reason, checkStop))
        return stopped ? std::nullopt : std::optional<float> (0.0f);
    float longest = 0.0f;
    const auto quiet = [] (const juce::String&, const Opcode&) {};
    for (const auto& text : parsed.regions)
    {
        if (checkStop())
            return std::nullopt;
        longest = std::max (longest, buildRegion (text, parsed.curves, quiet).egRelease);
    }
    return longest;
}

float longestReleaseOf (const ParsedText& parsed)
{
    float longest = 0.0f;
    const auto quiet = [] (const juce::String&, const Opcode&) {};
    for (const auto& text : parsed.regions)
        longest = std::max (longest, buildRegion (text, parsed.curves, quiet).egRelease);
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
