/*
 * Checks the XML layout document in both directions: what the canvas, the editor settings and the
 * audio settings write, and how forgivingly they read it back. Most canvas tests pass a literal
 * document through the fixture's read() and then inspect frames and widgets; the writing tests
 * compare attribute names in order and exact strings, since the text itself is the file format.
 * The later tests need no canvas and call the free functions for editor attributes, audio, opening
 * size and merging. Damaged input is a steady theme: values are clamped, replaced or dropped, and
 * the rest of the document still loads.
 */
#include "CanvasTestSupport.h"
#include "canvas/LayoutEditorAttributes.h"
#include "canvas/LayoutFormat.h"
#include "canvas/WidgetCanvas.h"
#include "engine/WidgetTypes.h"
#include "engine/Log.h"
#include "look/ColourMaps.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
// Every registered type as a counting widget; "camera" answers that it has no glow.
WidgetFactory documentFactory()
{
    return [] (const juce::String& typeId) -> std::unique_ptr<VizWidget>
    {
        // A null widget is how the factory reports an unknown type; the canvas then drops that
        // entry, as "hologram" shows below.
        if (findWidgetType (typeId) == nullptr)
            return nullptr;
        auto w = std::make_unique<CountingWidget>();
        w->glowSupported = typeId != "camera";
        return w;
    };
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    return juce::XmlDocument::parse (text);
}

juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

// Returns the whole log file, which may hold lines of earlier tests, so a test should look for a
// text that no other test produces. The glow tests differ in their counts or values.
juce::String logText()
{
    initLoggingOnce();
    return logFile().loadFileAsString();
}

class LayoutDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initLoggingOnce(); // the legacy-glow lines must reach the log file
        canvas.setSize (1200, 800);
    }

    // With applySize the document is read as when a layout is opened; without it, as for an undo.
    // The ASSERT leaves only this helper, so after a parse failure the calling test still goes on.
    void read (const juce::String& text, bool applySize = true)
    {
        auto doc = parse (text);
        ASSERT_NE (doc, nullptr);
        canvas.readLayout (*doc, applySize);
    }

    VizWidget& widgetAt (int i) { return *canvas.frames[i]->widget; }

    WidgetCanvas canvas { documentFactory() };
};

// The order matters: the common attributes come first and the widget's own, here "probe", last.
// Numbers are floats widened to double and written with enough digits to be exact, so 0.1f appears
// as 0.1000000014901161. Width and height are missing because the canvas has no parent and has
// read no document yet.
TEST_F (LayoutDocumentTest, WidgetsAreWrittenWithTheCommonAttributesInOrder)
{
    auto* w = canvas.createFrame ("spectrum", 3.0f, 0.0f, 0.1f, 2.0f, "IBM Plex Mono");
    w->setGlow (1, 0.7f);
    w->setAccentPaint ("ff112233");
    dynamic_cast<CountingWidget*> (w)->probe = 5;

    auto doc = canvas.writeLayout (true);
    EXPECT_EQ (doc->getTagName(), "HarmoluxLayout");
    EXPECT_EQ (attributeNames (*doc), juce::StringArray ({ "schemaVersion", "cols", "rows" })) << "no size known yet";
    EXPECT_EQ (doc->getStringAttribute ("schemaVersion"), "1");

    const auto* e = doc->getChildByName ("Widget");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (attributeNames (*e),
               juce::StringArray ({ "type", "gx", "gy", "gw", "gh", "font", "uid", "glowMode", "glowAmount", "noteNames",
                                    "accentPaint", "midiDeviceId", "midiDeviceName", "probe" }));
    EXPECT_EQ (e->getStringAttribute ("gx"), "3.0");
    EXPECT_EQ (e->getStringAttribute ("gy"), "0.0");
    EXPECT_EQ (e->getStringAttribute ("gw"), "0.1000000014901161");
    EXPECT_EQ (e->getStringAttribute ("glowAmount"), "0.699999988079071");
    EXPECT_EQ (e->getStringAttribute ("uid"), w->uid);
    EXPECT_EQ (e->getStringAttribute ("probe"), "5");
}

// The size written is that of the parent component. While the parent has no size, the width and
// height of the last document read are written again, so they are not lost.
TEST_F (LayoutDocumentTest, SizeComesFromTheParentOrTheLastDocument)
{
    read (R"(<HarmoluxLayout width="1265" height="821"/>)");
    juce::Component parent;
    parent.addChildComponent (canvas);
    auto doc = canvas.writeLayout (false);
    EXPECT_EQ (doc->getStringAttribute ("width"), "1265") << "a 0 x 0 parent does not count";
    EXPECT_EQ (doc->getStringAttribute ("height"), "821");

    parent.setSize (900, 600);
    doc = canvas.writeLayout (false);
    EXPECT_EQ (doc->getStringAttribute ("width"), "900");
    // The parent is a local and goes before the fixture's canvas, so the canvas is taken out
    // first.
    parent.removeChildComponent (&canvas);
}

// The editor adds its attributes through a callback on the root, after the canvas has written its
// grid and every widget. That is why they follow schemaVersion, cols and rows in the list.
TEST_F (LayoutDocumentTest, EditorWriterRunsLastAndTextUsesTheDefaultFormat)
{
    bool sawForFile = false;
    canvas.writeLayoutAttributes = [&] (juce::XmlElement& root, bool forFile)
    {
        sawForFile = forFile;
        EXPECT_EQ (root.getNumChildElements(), 1) << "after every Widget element";
        EditorLayoutAttributes values;
        writeEditorLayoutAttributes (root, values);
    };
    canvas.createFrame ("keyboard", 0, 7, 12, 1, {});
    auto doc = canvas.writeLayout (true);
    EXPECT_TRUE (sawForFile);

    EXPECT_EQ (attributeNames (*doc),
               juce::StringArray ({ "schemaVersion", "cols", "rows", "themeMode", "accentColour", "accentPaint",
                                    "canvasBgColour", "canvasTransparent", "canvasBgImage", "canvasBgFit", "canvasBgDim",
                                    "vizColorMap", "noteFont", "uiSize", "canvasGutter", "sourceMode", "pluginMode",
                                    "internalInstrument", "aspectRatio" }));
    EXPECT_EQ (doc->getStringAttribute ("accentColour"), "4294925147");
    EXPECT_EQ (doc->getStringAttribute ("canvasBgDim"), "0.3499999940395355");
    EXPECT_EQ (doc->getStringAttribute ("aspectRatio"), "0.0");

    const auto text = layout::layoutText (*doc);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<HarmoluxLayout"));
    // With each CR LF pair taken out, a line feed that is left would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    // Sixteen spaces are the width of the opening bracket, the 14-letter root name and a space, so
    // wrapped attributes line up under the first one.
    EXPECT_TRUE (text.contains ("\r\n                ")) << "long attribute lists wrap";
}

// Writes, reads into a second canvas and writes again; equal text means that nothing was lost or
// rounded on the way. The second canvas has another pixel size on purpose, since positions are
// kept in cells. Fractions such as 1.37 show that enough digits are written to get the same float
// back.
TEST_F (LayoutDocumentTest, RoundTripKeepsEveryWidgetExactly)
{
    auto* a = canvas.createFrame ("keyboard", 0.0f, 6.5f, 12.0f, 1.5f, {});
    auto* b = canvas.createFrame ("spectrum", 1.37f, 0.72f, 2.88f, 1.44f, "IBM Plex Mono");
    a->setMidiSource ("track:student", "Lesson partner");
    b->setGlow (0, 1.25f);
    b->setNoteNames (2);
    b->setAccentPaint ("0:ff0000ff,1:ffff0000");
    canvas.cols = 16;
    const auto first = layout::layoutText (*canvas.writeLayout (false));

    WidgetCanvas other { documentFactory() };
    other.setSize (640, 480);
    other.readLayout (*parse (first), false);
    const auto second = layout::layoutText (*other.writeLayout (false));
    EXPECT_EQ (first, second);
    EXPECT_EQ (other.cols, 16);
    EXPECT_EQ (other.frames[1]->widget->uid, b->uid);
    EXPECT_EQ (other.frames[0]->widget->midiInput.track, a->midiInput.track);
}

// Only the low 32 bits count: 8589934591 is 2^33 - 1, whose low half is all ones, and -1 gives the
// same. Leading digits are used and the rest ignored, so " 255xyz" is 255. Text without digits
// reads as 0, not as the fallback 7, which is kept for a missing attribute.
TEST_F (LayoutDocumentTest, ColoursAreUnsignedDecimalsOfTheLow32Bits)
{
    juce::XmlElement e ("x");
    layout::writeColour (e, "c", 0xFFFF5B5Bu);
    EXPECT_EQ (e.getStringAttribute ("c"), "4294925147");
    EXPECT_EQ (layout::readColour (e, "c", 0), 0xFFFF5B5Bu);

    struct Case { const char* text; juce::uint32 expected; };
    for (const auto& c : { Case { "8589934591", 0xFFFFFFFFu }, Case { "-1", 0xFFFFFFFFu }, Case { " 255xyz", 255u },
                           Case { "abc", 0u }, Case { "99999999999999999999999", 0xFFFFFFFFu } })
    {
        e.setAttribute ("c", c.text);
        EXPECT_EQ (layout::readColour (e, "c", 7), c.expected) << c.text;
    }
    EXPECT_EQ (layout::readColour (e, "missing", 7), 7u);
}

// Integers are read like colours, from the leading digits: "3.9" gives 3, "abc" gives 0 instead of
// the fallback 5, and a value too large stops at the int maximum. Fractions differ: a result that
// is not finite gives the fallback, so "1e999", which overflows a double, reads as 0.25.
TEST_F (LayoutDocumentTest, NumbersAndBooleansReadLeniently)
{
    juce::XmlElement e ("x");
    struct IntCase { const char* text; int expected; };
    for (const auto& c : { IntCase { "  -12abc", -12 }, IntCase { "+7", 7 }, IntCase { "abc", 0 }, IntCase { "3.9", 3 },
                           IntCase { "99999999999", std::numeric_limits<int>::max() } })
    {
        e.setAttribute ("i", c.text);
        EXPECT_EQ (layout::readInt (e, "i", 5), c.expected) << c.text;
    }

    for (const auto* bad : { "inf", "-inf", "nan", "1e999" })
    {
        e.setAttribute ("d", bad);
        EXPECT_EQ (layout::readDouble (e, "d", 0.25), 0.25) << bad;
    }
    // 1e300 is a finite double, but a float ends near 3.4e38, so readFloat needs a range check of
    // its own.
    e.setAttribute ("d", "1e300");
    EXPECT_EQ (layout::readFloat (e, "d", 0.5f), 0.5f) << "beyond the float range";

    for (const auto* yes : { "1", " true", "T", "yes", "Y" })
    {
        e.setAttribute ("b", yes);
        EXPECT_TRUE (layout::readBool (e, "b", false)) << yes;
    }
    // The fallback here is true, so each false shows that an attribute that is present decides,
    // even when it is empty. "on" is not among the accepted words.
    for (const auto* no : { "0", "false", "", "2", "on" })
    {
        e.setAttribute ("b", no);
        EXPECT_FALSE (layout::readBool (e, "b", true)) << no;
    }
}

// Columns are limited to 48 at the top, and rows to 2 at the bottom. The lower-case "widget" entry
// gives only a type, so it gets the default size of 2 x 1 cells.
TEST_F (LayoutDocumentTest, GridSizeIsClampedAndUnknownWidgetsAreDropped)
{
    read (R"(<HarmoluxLayout cols="60" rows="1">
               <Widget type="spectrum" gx="1" gy="1" gw="2" gh="2"/>
               <Widget type="hologram" gx="1" gy="1"/>
               <widget type="keyboard"/>
               <Notes text="ignored"/>
             </HarmoluxLayout>)");
    EXPECT_EQ (canvas.cols, 48);
    EXPECT_EQ (canvas.rows, 2);
    ASSERT_EQ (canvas.frames.size(), 2) << "tags match ignoring case; unknown types are skipped";
    EXPECT_FLOAT_EQ (canvas.frames[1]->gw, 2.0f) << "the default width";
    EXPECT_FLOAT_EQ (canvas.frames[1]->gh, 1.0f);

    // "abc" reads as 0, which the lower limit lifts to 2; the attribute is present, so the current
    // value of 48 is not kept.
    read (R"(<HarmoluxLayout cols="abc"/>)");
    EXPECT_EQ (canvas.cols, 2);
    EXPECT_EQ (canvas.frames.size(), 0);
    read (R"(<AnyRoot><Widget type="keyBadge"/></AnyRoot>)");
    EXPECT_EQ (canvas.frames.size(), 1) << "the root's name is not checked";
    EXPECT_EQ (canvas.cols, 2) << "absent grid attributes keep the current values";
}

// Two kinds of repair are checked. Values that are not finite count as missing, so gx and gy fall
// back to 0 and the glow amount keeps its 1. Finite values out of range are clamped: the width of
// -5 becomes 0, a glow mode of 9 becomes 1, and -40 for the note names becomes -1.
TEST_F (LayoutDocumentTest, DamagedWidgetValuesAreClampedOrReplaced)
{
    read (R"(<HarmoluxLayout>
               <Widget type="spectrum" gx="1e999" gy="nan" gw="-5" gh="1e30" glowMode="9" glowAmount="inf"
                       noteNames="-40" uid="" accentPaint="zz"/>
             </HarmoluxLayout>)");
    ASSERT_EQ (canvas.frames.size(), 1);
    const auto& f = *canvas.frames[0];
    EXPECT_FLOAT_EQ (f.gx, 0.0f);
    EXPECT_FLOAT_EQ (f.gy, 0.0f);
    EXPECT_FLOAT_EQ (f.gw, 0.0f);
    EXPECT_LE (f.gh, 64.0f);
    EXPECT_EQ (f.widget->glowMode, 1);
    EXPECT_FLOAT_EQ (f.widget->glowAmount, 1.0f) << "a non-finite amount keeps the current one";
    EXPECT_EQ (f.widget->noteNames, -1);
    EXPECT_EQ (f.widget->uid.length(), 32) << "an empty uid keeps the fresh one";
    EXPECT_EQ (f.widget->accentPaint.colour, 0xFFFF5B5Bu);
    EXPECT_GE (f.getWidth(), 0);
}

TEST_F (LayoutDocumentTest, TruncatedOrMangledDocumentsNeverCrashTheCanvas)
{
    for (int i = 0; i < 6; ++i)
        canvas.createFrame (allWidgetTypes()[(size_t) i * 3].id, (float) i, (float) i, 2.0f, 1.0f, {});
    const auto text = layout::layoutText (*canvas.writeLayout (true));

    int parsed = 0;
    // Cuts the text after every seventh character. A prefix that does not parse is skipped; one
    // that does must never yield more than the six frames written.
    for (int cut = 0; cut < text.length(); cut += 7)
    {
        auto doc = parse (text.substring (0, cut));
        if (doc == nullptr)
            continue;
        ++parsed;
        canvas.readLayout (*doc, true);
        EXPECT_LE (canvas.frames.size(), 6);
    }

    // Every attribute value, of the root and of each widget, replaced by junk in turn.
    auto doc = parse (text);
    // Index -1 stands for the root, the others for its children. Each round damages one attribute
    // in a fresh copy, so faults do not add up, and the names come from the intact document. The
    // value is set on the element directly, so its control character never has to pass the parser.
    for (int j = -1; j < doc->getNumChildElements(); ++j)
    {
        const auto* source = j < 0 ? doc.get() : doc->getChildElement (j);
        for (int i = 0; i < source->getNumAttributes(); ++i)
        {
            auto copy = std::make_unique<juce::XmlElement> (*doc);
            auto* target = j < 0 ? copy.get() : copy->getChildElement (j);
            target->setAttribute (source->getAttributeName (i), "\x01-9e99999 junk");
            canvas.readLayout (*copy, true);
            EXPECT_GE (canvas.cols, 2);
        }
    }
    SUCCEED() << parsed << " prefixes parsed";
}

// Older documents have "glow" and no "glowMode". When all of them agree, the value is taken as the
// app's setting at that time, not as a choice for each widget, so every mode becomes -1, which
// follows the app.
TEST_F (LayoutDocumentTest, LegacyGlowUniformValuesKeepFollowingTheApp)
{
    read (R"(<HarmoluxLayout>
               <Widget type="keyboard" glow="1" glowAmount="1.0"/>
               <Widget type="spectrum" glow="1" glowAmount="1.0"/>
               <Widget type="chordName" glow="1" glowAmount="1.0"/>
             </HarmoluxLayout>)");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (widgetAt (i).glowMode, -1);
    EXPECT_TRUE (logText().contains ("Glow: layout has no glowMode; 3 legacy value(s) uniform (1) -> inherit the app setting"));
}

TEST_F (LayoutDocumentTest, LegacyGlowMixedValuesBecomeOverrides)
{
    read (R"(<HarmoluxLayout>
               <Widget type="keyboard" glow="1" glowAmount="1.0"/>
               <Widget type="spectrum" glow="0"/>
             </HarmoluxLayout>)");
    EXPECT_EQ (widgetAt (0).glowMode, 1);
    EXPECT_EQ (widgetAt (1).glowMode, 0);
    EXPECT_TRUE (logText().contains ("Glow: layout has no glowMode; 2 legacy value(s) MIXED -> kept as per-widget overrides"));

    // Both glows are on, so the amounts alone make this mixed, and each widget keeps its own.
    read (R"(<HarmoluxLayout>
               <Widget type="keyboard" glow="1" glowAmount="0.5"/>
               <Widget type="spectrum" glow="1" glowAmount="1.5"/>
             </HarmoluxLayout>)");
    EXPECT_FLOAT_EQ (widgetAt (1).glowAmount, 1.5f) << "amounts that differ are mixed too";
}

// The camera has no glow, so its 0 does not make the set mixed: the keyboard's 1 alone decides,
// and both end up inheriting. The camera still counts in the logged number, hence 2. When no
// widget with glow is present, the logged uniform value is -1.
TEST_F (LayoutDocumentTest, LegacyGlowIgnoresWidgetsWithoutGlow)
{
    read (R"(<HarmoluxLayout>
               <Widget type="camera" glow="0"/>
               <Widget type="keyboard" glow="1"/>
             </HarmoluxLayout>)");
    EXPECT_EQ (widgetAt (0).glowMode, -1);
    EXPECT_EQ (widgetAt (1).glowMode, -1);
    EXPECT_TRUE (logText().contains ("2 legacy value(s) uniform (1) -> inherit the app setting"));

    read (R"(<HarmoluxLayout><Widget type="camera" glow="1"/></HarmoluxLayout>)");
    EXPECT_TRUE (logText().contains ("1 legacy value(s) uniform (-1) -> inherit the app setting"));
}

// The older padDevice names fill in for missing midiDevice ones, and each attribute is decided on
// its own. The second widget therefore takes the new id but still the old name.
TEST_F (LayoutDocumentTest, LegacyDeviceNamesAreReadAndTheCurrentNamesWin)
{
    read (R"(<HarmoluxLayout>
               <Widget type="padGrid" padDeviceId="track:old" padDeviceName="Old"/>
               <Widget type="padGrid" padDeviceId="track:old" padDeviceName="Old" midiDeviceId="track:new"/>
             </HarmoluxLayout>)");
    EXPECT_EQ (widgetAt (0).midiSourceId, "track:old");
    EXPECT_EQ (widgetAt (0).midiSourceName, "Old");
    EXPECT_EQ (widgetAt (1).midiSourceId, "track:new");
    EXPECT_EQ (widgetAt (1).midiSourceName, "Old");
}

// The callbacks record the order they run in, and the frame count in "attributes:1" proves that
// the widgets exist before the editor reads its attributes. The first "selection" comes from
// clearing the old frames, the last from the end of the read. Without applySize no size is
// reported, yet the document's width is still remembered.
TEST_F (LayoutDocumentTest, ReaderOrderSizeAndSelection)
{
    std::vector<juce::String> calls;
    canvas.readLayoutAttributes = [&] (const juce::XmlElement&) { calls.push_back ("attributes:" + juce::String (canvas.frames.size())); };
    canvas.onLayoutSize = [&] (int w, int h) { calls.push_back ("size:" + juce::String (w) + "x" + juce::String (h)); };
    canvas.onSelectionCleared = [&] { calls.push_back ("selection"); };
    canvas.globalKey = 7;

    read (R"(<HarmoluxLayout width="1265" height="821"><Widget type="musicStaff"/></HarmoluxLayout>)");
    EXPECT_EQ (calls, (std::vector<juce::String> { "selection", "attributes:1", "size:1265x821", "selection" }))
        << "clearing, then the editor's attributes after the widgets, the size, and the selection";
    EXPECT_EQ (widgetAt (0).keyIndex, 7);
    EXPECT_EQ (canvas.documentWidth, 1265);

    calls.clear();
    read (R"(<HarmoluxLayout width="1000" height="700"/>)", false);
    EXPECT_EQ (calls, (std::vector<juce::String> { "selection", "attributes:0", "selection" })) << "undo does not resize";
    EXPECT_EQ (canvas.documentWidth, 1000);

    calls.clear();
    read (R"(<HarmoluxLayout width="1000"/>)");
    EXPECT_EQ (canvas.documentWidth, 1000) << "both are needed";
}

// The same struct is read into twice, so values of the first read show what the second one keeps.
// Out-of-range indexes go to the nearest valid one, for example sourceMode 3 to 2. The gutter is
// the exception among absent attributes: it drops from 24 to 0, where the theme stays as it was.
TEST (LayoutEditorAttributes, ClampsIndexesAndRejectsNonFiniteNumbers)
{
    auto root = parse (R"(<HarmoluxLayout themeMode="4" canvasBgDim="0.95" uiSize="7" sourceMode="3" vizColorMap="99"
                           canvasBgFit="-2" pluginMode="5" canvasGutter="40" accentColour="4294925147"/>)");
    EditorLayoutAttributes v;
    v.canvasGutter = 9;
    readEditorLayoutAttributes (*root, v, true);
    EXPECT_EQ (v.themeMode, 1);
    EXPECT_FLOAT_EQ (v.canvasBgDim, 0.8f);
    EXPECT_EQ (v.uiSize, 2);
    EXPECT_EQ (v.sourceMode, 2);
    EXPECT_EQ (v.savedSourceMode, 2);
    EXPECT_EQ (v.vizColorMap, numColourMaps - 1);
    EXPECT_EQ (v.canvasBgFit, 0);
    EXPECT_EQ (v.pluginMode, 1);
    EXPECT_EQ (v.canvasGutter, 24);
    EXPECT_EQ (v.accentColour, 0xFFFF5B5Bu);

    root = parse (R"(<HarmoluxLayout vizColorMap="-7" canvasBgDim="nan" aspectRatio="inf"/>)");
    v.themeMode = 1;
    v.canvasBgDim = 0.2f;
    readEditorLayoutAttributes (*root, v, true);
    EXPECT_EQ (v.vizColorMap, -1);
    EXPECT_FLOAT_EQ (v.canvasBgDim, 0.2f);
    EXPECT_EQ (v.aspectRatio, 0.0);
    EXPECT_EQ (v.themeMode, 1) << "an absent theme keeps the current one";
    EXPECT_EQ (v.canvasGutter, 0) << "an absent gutter is 0, not the current value";

    v.canvasGutter = 5;
    readEditorLayoutAttributes (*root, v, false);
    EXPECT_EQ (v.canvasGutter, 5) << "without a canvas the gutter is left alone";
    EXPECT_FLOAT_EQ (uiScaleForSize (0), 0.9f);
    EXPECT_FLOAT_EQ (uiScaleForSize (2), 1.1f);
}

// Mode 3 plays a file and is not written; the mode saved before it goes out instead. The reader
// agrees with this, as it accepts nothing above 2.
TEST (LayoutEditorAttributes, FileModeWritesTheModeChosenBeforeIt)
{
    EditorLayoutAttributes v;
    v.sourceMode = 3;
    v.savedSourceMode = 1;
    juce::XmlElement root ("HarmoluxLayout");
    writeEditorLayoutAttributes (root, v);
    EXPECT_EQ (root.getStringAttribute ("sourceMode"), "1");
}

// The instrument element is handed over as a unique_ptr and becomes a child of the audio element;
// a null one, as for undo, adds no child.
TEST (LayoutEditorAttributes, AudioElementCarriesTheInstrumentOnlyForFiles)
{
    AudioLayoutAttributes audio;
    audio.appTracks = 5;
    audio.inputGain = 0.5f;

    juce::XmlElement forFile ("HarmoluxLayout");
    appendAudioLayoutElement (forFile, audio, std::make_unique<juce::XmlElement> ("ExternalInstrument"));
    juce::XmlElement forUndo ("HarmoluxLayout");
    appendAudioLayoutElement (forUndo, audio, nullptr);

    const auto* a = forFile.getChildByName ("Audio");
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (attributeNames (*a), juce::StringArray ({ "appOn", "desktopOn", "inputOn", "appGain", "desktopGain", "inputGain",
                                                         "appTracks", "desktopTracks", "inputTracks", "synthVolume", "inputMono" }));
    EXPECT_NE (a->getChildByName ("ExternalInstrument"), nullptr);
    EXPECT_EQ (forUndo.getChildByName ("Audio")->getNumChildElements(), 0);

    auto damaged = parse (R"(<L><Audio appTracks="255" appGain="nan" inputMono="0"><ExternalInstrument name="x"/></Audio></L>)");
    // The volume is set away from its default, so the check below can tell a kept value from a
    // reset one.
    AudioLayoutAttributes back;
    back.synthVolume = 0.3f;
    std::unique_ptr<juce::XmlElement> state;
    ASSERT_TRUE (readAudioLayoutElement (*damaged, back, state));
    EXPECT_EQ (back.appTracks, 15);
    EXPECT_FLOAT_EQ (back.appGain, 1.0f);
    EXPECT_FALSE (back.inputMono);
    EXPECT_FLOAT_EQ (back.synthVolume, 0.3f) << "absent: keeps the current volume";
    EXPECT_EQ (state, nullptr) << "a plug-in the scan did not find is never handed out";

    auto nothingHosted = parse (R"(<L><Audio><ExternalInstrument/></Audio></L>)");
    ASSERT_TRUE (readAudioLayoutElement (*nothingHosted, back, state));
    ASSERT_NE (state, nullptr) << "an empty instrument element (nothing hosted) is handed out";
    EXPECT_EQ (state->getNumChildElements(), 0);

    AudioLayoutAttributes untouched;
    EXPECT_FALSE (readAudioLayoutElement (juce::XmlElement ("L"), untouched, state));
}

// A size on the floor of 460 x 300 is replaced by 1100 x 740, each side on its own: 1200 x 300
// keeps its width. At 465 x 305 neither side counts as being on the floor, while a height of 296,
// below it, does. A width of 0 is no size at all and is not lifted.
TEST (LayoutSizeFloor, SizesOnTheMinimumFloorAreLifted)
{
    const LayoutSizeLimits limits;
    auto c = resolveLayoutSize (460, 300, 0.0, limits);
    EXPECT_TRUE (c.liftedOffFloor);
    EXPECT_EQ (c.width, 1100);
    EXPECT_EQ (c.height, 740);
    EXPECT_EQ (c.logLine, "Layout resolution 460x300 is on the minimum-size floor (ratio 0.0000) -- that is a clamp, "
                          "not a saved choice. Opening at 1100x740 and rewriting the working layout.");

    c = resolveLayoutSize (1200, 300, 0.0, limits);
    EXPECT_EQ (c.width, 1200);
    EXPECT_EQ (c.height, 740);

    c = resolveLayoutSize (465, 305, 0.0, limits);
    EXPECT_FALSE (c.liftedOffFloor);
    EXPECT_EQ (c.width, 465);
    EXPECT_TRUE (c.logLine.isEmpty());

    // With an aspect ratio the height is lifted first and the width follows: 740 x 16 / 9 =
    // 1315.6, rounded to 1316.
    c = resolveLayoutSize (460, 300, 16.0 / 9.0, limits);
    EXPECT_EQ (c.height, 740);
    EXPECT_EQ (c.width, 1316);

    // At the floor width of 460 the ratio asks for a height of 460 / 0.25 = 1840, which is then
    // cut to 1080, so the ratio is not kept.
    c = resolveLayoutSize (460, 300, 0.25, limits); // tall: 185 wide at 740, so the width floor decides
    EXPECT_EQ (c.width, 460);
    EXPECT_EQ (c.height, 1080);

    c = resolveLayoutSize (1100, 296, 0.0, limits);
    EXPECT_EQ (c.height, 740);
    EXPECT_FALSE (resolveLayoutSize (0, 300, 0.0, limits).liftedOffFloor);
}

// The merged document starts from the current one, which sets the attribute list and the theme.
// From the snapshot come only cols, rows and the widgets, so the camera disappears and the
// snapshot's theme and audio are ignored. The current audio element follows the snapshot's two
// widgets, which makes three children.
TEST (MergeLayouts, SnapshotWidgetsAndGridWithTheCurrentEditorSettings)
{
    auto snapshot = parse (R"(<HarmoluxLayout schemaVersion="1" cols="10" rows="6" themeMode="0">
                                <Widget type="keyboard"/><Widget type="spectrum"/><Audio appOn="0"/>
                              </HarmoluxLayout>)");
    auto current = parse (R"(<HarmoluxLayout schemaVersion="1" cols="12" rows="8" width="900" themeMode="1">
                               <Widget type="camera"/><Audio appOn="1"/>
                             </HarmoluxLayout>)");
    auto merged = mergeLayouts (*snapshot, *current);
    EXPECT_EQ (attributeNames (*merged), juce::StringArray ({ "schemaVersion", "cols", "rows", "width", "themeMode" }));
    EXPECT_EQ (merged->getStringAttribute ("cols"), "10");
    EXPECT_EQ (merged->getStringAttribute ("rows"), "6");
    EXPECT_EQ (merged->getStringAttribute ("themeMode"), "1");
    ASSERT_EQ (merged->getNumChildElements(), 3);
    EXPECT_EQ (merged->getChildElement (0)->getStringAttribute ("type"), "keyboard");
    EXPECT_EQ (merged->getChildElement (1)->getStringAttribute ("type"), "spectrum");
    EXPECT_EQ (merged->getChildElement (2)->getStringAttribute ("appOn"), "1");
}
} // namespace
