// State: a byte-identical round trip across instances, then damaged states (empty, truncated,
// random, every attribute set to garbage), each followed by a check that the plug-in still plays
// and that what it saves back holds only finite numbers where numbers were.

#include "StateEnvelope.h"
#include "Validator.h"

namespace validator
{
namespace
{
juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

/** Where two saved states first part, by element and attribute, so a failing round trip names
    the setting that does not survive; empty when the plug-in's own states are equal. */
juce::String firstDifference (const juce::MemoryBlock& left, const juce::MemoryBlock& right)
{
    const auto innerLeft = Envelope::innerOf (left), innerRight = Envelope::innerOf (right);
    auto a = juce::AudioProcessor::getXmlFromBinary (innerLeft.getData(), (int) innerLeft.getSize());
    auto b = juce::AudioProcessor::getXmlFromBinary (innerRight.getData(), (int) innerRight.getSize());
    // Without two readable XML documents there is no attribute to name, so the raw blocks are
    // compared as a whole.
    if (a == nullptr || b == nullptr)
        return innerLeft == innerRight ? juce::String() : juce::String (" (the plug-in's own blocks differ)");
    std::function<juce::String (const juce::XmlElement&, const juce::XmlElement&, const juce::String&)> compare;
    // Captures itself by reference in order to recurse, which is why it is a std::function
    // declared before it is assigned.
    compare = [&compare] (const juce::XmlElement& x, const juce::XmlElement& y, const juce::String& path) -> juce::String
    {
        const auto here = path + "/" + x.getTagName();
        for (int i = 0; i < juce::jmax (x.getNumAttributes(), y.getNumAttributes()); ++i)
        {
            const auto name = i < x.getNumAttributes() ? x.getAttributeName (i) : y.getAttributeName (i);
            // getStringAttribute returns an empty string for a missing attribute too, so
            // hasAttribute is needed to tell missing from empty.
            if (x.getStringAttribute (name) != y.getStringAttribute (name) || x.hasAttribute (name) != y.hasAttribute (name))
                return "; first at " + here + " @" + name + ": \"" + x.getStringAttribute (name).substring (0, 80) + "\" -> \""
                       + y.getStringAttribute (name).substring (0, 80) + "\"";
        }
        if (x.getNumChildElements() != y.getNumChildElements() || x.getAllSubText() != y.getAllSubText())
        {
            // Unequal child counts return here, so the loop below can take child i from both sides
            // without a null check.
            if (x.getNumChildElements() != y.getNumChildElements())
                return "; first at " + here + ": " + juce::String (x.getNumChildElements()) + " -> "
                       + juce::String (y.getNumChildElements()) + " children";
        }
        for (int i = 0; i < x.getNumChildElements(); ++i)
        {
            const auto found = compare (*x.getChildElement (i), *y.getChildElement (i), here);
            if (found.isNotEmpty())
                return found;
        }
        // getAllSubText gathers the children's text as well, so this waits until after the
        // recursion, where a differing child has already been named by its own path.
        if (x.getAllSubText() != y.getAllSubText())
            return "; first at " + here + ": its text";
        return {};
    };
    return compare (*a, *b, {});
}

/** The garbage every attribute is set to in turn. */
juce::StringArray garbageValues()
{
    // The numbers probe limits: 1e308 fits a double but not a float, and 2147483647 and
    // -2147483648 are the ends of a 32-bit int. The list holds 22 values, a count also written out
    // in the report line of the attribute check.
    return { "", " ", "abc", "nan", "NaN", "inf", "-inf", "1e308", "-1e308", "-6e8", "-1", "3.5", "2147483647",
             "-2147483648", "99999999999999999999999", "0x1F", "1,5", "12abc", juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf")),
             "&<>\"'", "\t\n", juce::String::repeatedString ("x", 5000) };
}

bool isNumberText (const juce::String& text)
{
    // A test of characters, not of grammar: "3.5" and "1e308" pass, while "nan", "inf" and "0x1F"
    // fail on their letters.
    const auto t = text.trim();
    return t.isNotEmpty() && t.containsOnly ("0123456789+-.eE") && t.containsAnyOf ("0123456789");
}

bool finiteNumberText (const juce::String& text)
{
    return isNumberText (text) && std::isfinite (text.getDoubleValue());
}

// Loads states into one rig and plays a note after each. The instance is not recreated or prepared
// again in between, so a state that silences it may make later ones count as silent too;
// firstSilent therefore names the one to look at. Setting silentAfter back to 0 starts a new group
// and lets firstSilent be overwritten.
struct Player
{
    Rig& rig;
    int silentAfter = 0, checks = 0;
    juce::String firstSilent;

    void set (const void* data, int size, const juce::String& what)
    {
        rig.plugin->setStateInformation (data, size);
        ++checks;
        // The right-hand side runs only when the note was too quiet, so silentAfter counts just
        // the failures and the first of them leaves its name.
        if (rig.playNote() < 0.01f && silentAfter++ == 0)
            firstSilent = what;
    }
};
} // namespace

void stateChecks (Subject& subject, Report& report)
{
    // The first rig supplies the reference state and is never given a damaged one; the second
    // takes the copy and all the damage.
    Rig a, b;
    juce::String error;
    if (! a.open (subject, 48000.0, 512, error) || ! b.open (subject, 48000.0, 512, error))
    {
        report.fail ("state round trip", error);
        return;
    }

    const auto original = stateOf (*a.plugin);
    b.plugin->setStateInformation (original.getData(), (int) original.getSize());
    const auto copied = stateOf (*b.plugin);
    // Saving the first instance a second time shows whether saving, or the other instance's load,
    // altered its state.
    const auto again = stateOf (*a.plugin);
    // The size test keeps two empty states from passing as identical.
    report.check (original == copied && original == again && original.getSize() > 0, "state round trip across instances",
                  juce::String ((int) original.getSize()) + " bytes, copy " + (original == copied ? "identical" : "DIFFERENT")
                      + ", second save " + (original == again ? "identical" : "DIFFERENT")
                      + firstDifference (original, copied));

    Envelope envelope;
    // The damaged states below are built by wrapping bytes in this envelope, so without it the
    // function ends here.
    if (! envelope.read (original))
    {
        report.fail ("damaged states", "the host's state holds no component stream");
        return;
    }
    const auto& inner = envelope.inner;
    Player player { b, 0, 0, {} };
    // Wraps the given bytes as the plug-in's part of the host's state, so the damage is aimed at
    // the plug-in's own reader.
    const auto setInner = [&] (const void* data, size_t bytes, const juce::String& what)
    {
        const auto wrapped = envelope.wrap (data, bytes);
        player.set (wrapped.getData(), (int) wrapped.getSize(), what);
    };
    // This state and the next go in without the envelope. With the empty plug-in state and the 150
    // truncations they make up the 153 in the report.
    player.set (nullptr, 0, "a null state");
    player.set (original.getData(), 0, "an empty state");
    setInner (nullptr, 0, "an empty plug-in state");
    const int size = (int) inner.getSize();
    // The cuts are spread evenly: a state of 3000 bytes is cut at 0, 20, 40 and so on up to 2980,
    // never at its full length. The product is taken in 64 bits before the division.
    for (int i = 0; i < 150; ++i)
        setInner (inner.getData(), (size_t) ((juce::int64) size * i / 150), "a state truncated at " + juce::String (size * i / 150));
    report.check (player.silentAfter == 0, "empty and truncated states (153)",
                  juce::String (player.silentAfter) + " left it silent" + (player.silentAfter > 0 ? " (first: " + player.firstSilent + ")" : ""));

    player.silentAfter = 0;
    // The fixed seed repeats the same sequence on each run, so a reported state number can be
    // found again as long as the plug-in's saved state is unchanged.
    juce::Random random (1024);
    for (int i = 0; i < subject.options.randomStates; ++i)
    {
        juce::MemoryBlock junk;
        // Even numbers get 0 to 4095 bytes of pure noise, odd ones the altered real state.
        if (i % 2 == 0)
        {
            junk.setSize ((size_t) random.nextInt (4096));
            random.fillBitsRandomly (junk.getData(), junk.getSize());
        }
        else
        {
            // The real state with a few bytes changed, so the reader gets past the header.
            junk = inner;
            // The limit is drawn anew before each pass, so between one and eight bytes are
            // written, small counts being likelier. The same position can come up twice.
            for (int k = 0; k < 1 + random.nextInt (8); ++k)
                static_cast<juce::uint8*> (junk.getData())[random.nextInt ((int) junk.getSize())] = (juce::uint8) random.nextInt (256);
        }
        setInner (junk.getData(), junk.getSize(), "random state " + juce::String (i));
    }
    report.check (player.silentAfter == 0, "random states (" + juce::String (subject.options.randomStates) + ")",
                  juce::String (player.silentAfter) + " left it silent" + (player.silentAfter > 0 ? " (first: " + player.firstSilent + ")" : ""));

    // Every attribute of the plug-in's document set to each garbage value in turn.
    const auto xml = juce::AudioPluginInstance::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    if (xml == nullptr)
    {
        report.warn ("garbage attributes", "the plug-in's state is not JUCE's binary XML; skipped");
        return;
    }
    player.silentAfter = 0;
    int nonFinite = 0;
    // Only the root element's attributes are counted and damaged; child elements are copied
    // unchanged.
    const int attributes = xml->getNumAttributes();
    juce::String firstNonFinite;
    for (int i = 0; i < attributes; ++i)
    {
        const auto name = xml->getAttributeName (i);
        // Judged from the undamaged value, so an attribute that held plain text is not expected to
        // come back as a number.
        const bool numeric = isNumberText (xml->getAttributeValue (i));
        for (const auto& value : garbageValues())
        {
            // A fresh copy for each value keeps the damage to one attribute at a time.
            juce::XmlElement damaged (*xml);
            damaged.setAttribute (name, value);
            juce::MemoryBlock block;
            juce::AudioPluginInstance::copyXmlToBinary (damaged, block);
            setInner (block.getData(), block.getSize(), name + "=\"" + value.substring (0, 20) + "\"");

            if (numeric)
            {
                // setInner has already played a note by now, so the save shows what the plug-in
                // holds after processing with the damaged value.
                const auto saved = Envelope::innerOf (stateOf (*b.plugin));
                const auto back = juce::AudioPluginInstance::getXmlFromBinary (saved.getData(), (int) saved.getSize());
                const auto text = back != nullptr ? back->getStringAttribute (name) : juce::String ("(unreadable)");
                // An attribute left out of the save passes, an unreadable save fails. Only
                // finiteness is tested, not range: "-1" coming back is accepted, "nan" is not.
                if (back == nullptr || (back->hasAttribute (name) && ! finiteNumberText (text)))
                    if (nonFinite++ == 0)
                        firstNonFinite = name + "=\"" + value.substring (0, 20) + "\" saved back as \"" + text.substring (0, 20) + "\"";
            }
        }
        // Restores the good state before the next attribute; between the values of one attribute
        // nothing is restored.
        b.plugin->setStateInformation (original.getData(), (int) original.getSize());
    }
    // Without attributes the loops above test nothing, so a count of 0 fails here rather than
    // passing unnoticed.
    report.check (attributes > 0 && player.silentAfter == 0, "garbage attributes still play (" + juce::String (attributes) + " x 22)",
                  juce::String (player.silentAfter) + " left it silent" + (player.silentAfter > 0 ? " (first: " + player.firstSilent + ")" : ""));
    report.check (attributes > 0 && nonFinite == 0, "garbage attributes save back finite numbers",
                  juce::String (nonFinite) + " did not" + (nonFinite > 0 ? " (first: " + firstNonFinite + ")" : ""));
}
} // namespace validator
