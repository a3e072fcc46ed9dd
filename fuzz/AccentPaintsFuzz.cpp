// Accent paints (the one-line text form found in preferences, layouts and performer tracks) and
// the saved gradients element of the preferences.

#include "FuzzSupport.h"

#include "engine/SafeXml.h"
#include "engine/AccentPaint.h"
#include "engine/SavedGradients.h"

namespace
{
// Results are thrown away: this looks for crashes and sanitiser reports, and doesn't compare the
// reread paint with the first.
void exercise (const AccentPaint& paint)
{
    const auto text = paint.toString();
    const auto again = AccentPaint::fromString (text, AccentPaint {});
    (void) again;
    // Covers both ends of the 0 to 1 range, points inside it and one beyond each end.
    for (float x : { -1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f })
        (void) paint.colourAt (x);
    (void) paint.dominantColour();
    (void) gradientStopHash (paint);
}
} // namespace

// The two seeds match the two shapes the target accepts: a gradients element as the root, and one
// nested in a preferences root beside the paint attributes.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseOnce();
    fuzzing::writeSeed ("gradients.xml", saveSavedGradients (builtInGradients())->toString());
    juce::XmlElement root ("HarmoluxPrefs");
    root.setAttribute ("accentColour", hexColour (AccentPaint::defaultColour));
    root.setAttribute ("accentPaint", builtInGradients().front().toPaint().toString());
    // The root deletes its children, so release() hands ownership over and avoids a double delete.
    root.addChildElement (saveSavedGradients (builtInGradients()).release());
    fuzzing::writeSeed ("prefs.xml", root.toString());
    return 0;
}

// Each input is tried twice, as bare paint text and as XML, so one corpus serves both readers.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The text form alone, as an attribute value would hold it.
    if (harmolux::isStrictUtf8 (reinterpret_cast<const char*> (data), size))
        exercise (AccentPaint::fromString (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size),
                                           AccentPaint {}));

    juce::String problem;
    auto root = harmolux::parseXmlBytes (data, size, problem);
    if (root == nullptr)
        return 0;

    // Attribute names are ignored, so a mutated name still gets its value to the paint parser.
    for (int i = 0; i < root->getNumAttributes(); ++i)
        exercise (AccentPaint::fromString (root->getAttributeValue (i), AccentPaint {}));

    // With neither shape present this is null, so the loader's case of no saved element is
    // exercised too.
    const auto* element = root->hasTagName ("Gradients") ? root.get() : root->getChildByName ("Gradients");
    const auto gradients = loadSavedGradients (element);
    for (const auto& gradient : gradients)
        exercise (gradient.toPaint());
    (void) saveSavedGradients (gradients);
    return 0;
}
