// Renders every control of the look in the dark and the light theme into PNG files
// (look-gallery-dark.png, look-gallery-light.png in the test output folder) so that a change
// of the look can be seen. The checks here only guard the set-up; the pictures are for people.

#include "look/ChromaticStrip.h"
#include "look/IconTextButton.h"
#include "look/KeyBadge.h"
#include "look/LookTestSupport.h"
#include "look/MiniKeyboard.h"
#include "look/NotePill.h"
#include "look/SegmentedControl.h"
#include "engine/SavedGradients.h"
#include "look/TitleBarButton.h"
#include "look/ToggleSwitch.h"
#include "look/VorlaLookAndFeel.h"
#include "look/ButtonIcons.h"

using namespace looktest;

namespace
{
// Paints a button as if hovered or pressed, for showing those states side by side.
class ButtonStateView : public juce::Component
{
public:
    // Keeps a reference to the button, so the button has to outlive this view. The gallery owns
    // both.
    ButtonStateView (juce::Button& b, bool highlighted, bool down) : button (b), hl (highlighted), pressed (down)
    {
        // The view is a picture of a state, so it lets clicks pass through.
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        // The model button is hidden and gets no bounds from the layout, so it takes the view's
        // size just before it paints. This also lets several views share one model.
        button.setSize (getWidth(), getHeight());
        // paintButton is called on the concrete type, so the type has to be found first. A button
        // of another class would leave the view blank.
        if (auto* itb = dynamic_cast<IconTextButton*> (&button))
            itb->paintButton (g, hl, pressed);
        else if (auto* title = dynamic_cast<TitleBarButton*> (&button))
            title->paintButton (g, hl, pressed);
    }

private:
    juce::Button& button;
    bool hl, pressed;
};

// Draws look-and-feel pieces that have no cheap component of their own.
class Painted : public juce::Component
{
public:
    // The function gets the component along with the graphics context, so it can fit its drawing
    // to the current width and height.
    explicit Painted (std::function<void (juce::Graphics&, juce::Component&)> fn) : draw (std::move (fn)) {}
    void paint (juce::Graphics& g) override { draw (g, *this); }

private:
    std::function<void (juce::Graphics&, juce::Component&)> draw;
};

// Builds the whole page in its constructor, from top to bottom. A running y marks the top of the
// next row, and each section moves it down by its own height, so adding a row shifts everything
// below it. Headings are stored as text and position and drawn in paint(), behind the child
// components.
class Gallery : public juce::Component
{
public:
    static constexpr int width = 1180;

    explicit Gallery (VorlaLookAndFeel& laf) : lf (laf)
    {
        // JUCE components without a look-and-feel of their own use their parent's, so setting it
        // here covers the children added below.
        setLookAndFeel (&lf);
        int y = 10;

        // Buttons: four variants, each with all eighteen icons and a few labelled forms.
        for (int variant = 0; variant < 4; ++variant)
        {
            caption ("IconTextButton variant " + juce::String (variant), y);
            y += 18;
            for (int icon = 1; icon <= numButtonIcons; ++icon)
            {
                auto* b = own (new IconTextButton());
                b->setVariant (variant);
                b->setIcon (icon);
                b->setIconOnly (true);
                // Buttons 30 wide at steps of 34 leave gaps of 4. The eighteenth starts at 10 + 17
                // * 34 = 588.
                b->setBounds (10 + (icon - 1) * 34, y, 30, 28);
            }
            y += 34;

            int x = 10;
            // Puts a button at x and moves x past it with a gap of 8. The variant is set before
            // the width is asked for, because padding depends on it. For the same reason, icon,
            // chevron, swatch and mono label have to be set before this call. A w of 0 means the
            // ideal width.
            auto place = [&] (IconTextButton* b, int w = 0)
            {
                b->setVariant (variant);
                b->setBounds (x, y, w > 0 ? w : b->getIdealWidth(), 28);
                x += b->getWidth() + 8;
                return b;
            };
            auto labelled = [&] (const char* text, int icon)
            {
                auto* b = own (new IconTextButton (text));
                b->setIcon (icon);
                return b;
            };
            place (labelled ("Play", 1));
            auto* menu = labelled ("Instrument", 5);
            menu->setChevron();
            place (menu);
            // Icon 0 draws nothing, so the swatch stands alone before the label.
            auto* swatch = labelled ("Accent", 0);
            swatch->setSwatchColour (0xFF3DDC8A);
            swatch->setChevron();
            place (swatch);
            auto* mono = labelled ("120.0 BPM", 0);
            mono->setMonoLabel();
            place (mono);
            place (labelled ("Export", 17));
            place (labelled ("Disabled", 7))->setEnabled (false);
            if (variant == 3)
            {
                auto* dashed = labelled ("Drop a file", 18);
                dashed->dashedBorder = true;
                place (dashed);
            }

            // Hover and pressed states of a labelled button.
            auto* model = own (new IconTextButton ("State"));
            model->setVariant (variant);
            model->setIcon (9);
            // own() makes what it adds visible, so the model is hidden again afterwards. Only the
            // two views should show it.
            model->setVisible (false);
            for (int state = 0; state < 2; ++state)
            {
                // State 0 is hovered, state 1 is hovered and pressed. Both views paint the same
                // model in turn.
                auto* view = own (new ButtonStateView (*model, true, state == 1));
                view->setBounds (x, y, 90, 28);
                x += 98;
            }
            // A variant takes 18 + 34 + 40 = 92 pixels, so the four of them end at y = 10 + 4 * 92
            // = 378.
            y += 40;
        }

        // Switches.
        caption ("ToggleSwitch / ToggleButton", y);
        y += 18;
        {
            int x = 10;
            for (auto size : { juce::Point<int> (38, 21), juce::Point<int> (60, 30), juce::Point<int> (30, 16) })
                for (bool on : { false, true })
                {
                    auto* s = own (new ToggleSwitch());
                    s->setOn (on, false);
                    s->setBounds (x, y, size.x, size.y);
                    x += size.x + 16;
                }
            // Gives the four combinations: enabled off, enabled on, disabled off, disabled on. The
            // remainder of i picks the state and the label, i < 2 the enabled pair.
            for (int i = 0; i < 4; ++i)
            {
                auto* t = own (new juce::ToggleButton (i % 2 == 0 ? "Glow" : "Show labels"));
                t->setToggleState (i % 2 == 1, juce::dontSendNotification);
                t->setEnabled (i < 2);
                t->setBounds (x, y, 130, 24);
                x += 136;
            }
        }
        y += 40;

        // Segmented controls in each look.
        caption ("SegmentedControl: default, REC, rounded REC, framed, framed mono, compact, compact accent, none", y);
        y += 18;
        {
            // Items are added before the selection, since the index refers to them. The control is
            // returned so that the caller can set the look that sets it apart.
            auto make = [&] (juce::Rectangle<int> bounds, int selected)
            {
                auto* s = own (new SegmentedControl());
                for (auto* item : { "Synth", "Sampler", "Plugin" })
                    s->addItem (item);
                s->setSelectedIndex (selected, false);
                s->setBounds (bounds);
                return s;
            };
            // The offset of 9 centres the 30 high controls beside the 48 high rounded one: 9 + 30
            // + 9 = 48.
            make ({ 10, y + 9, 260, 30 }, 1);
            // This one has its record segment selected, the next one has the same segment
            // unselected, so both states can be compared.
            make ({ 290, y + 9, 260, 30 }, 2)->recordIndex = 2;
            make ({ 570, y + 9, 260, 30 }, 0)->recordIndex = 2;
            auto* rounded = make ({ 850, y, 300, 48 }, 0);
            rounded->roundedStyle = true;
            rounded->recordIndex = 1;
            y += 58;
            make ({ 10, y, 260, 30 }, 1)->setMonospaceLabels (false);
            make ({ 290, y, 260, 30 }, 2)->setMonospaceLabels (true);
            auto* compact = make ({ 570, y, 180, 24 }, 0);
            compact->setMonospaceLabels (false);
            compact->setCompact();
            auto* accent = make ({ 770, y, 180, 24 }, 1);
            accent->setMonospaceLabels (true);
            accent->setCompact();
            accent->setAccentSelection();
            // An index of -1 shows the control with no segment selected.
            make ({ 970, y, 200, 30 }, -1);
        }
        y += 46;

        // Stock components with the look-and-feel.
        caption ("Stock components: combo box, sliders, text editor, text button, label, scroll bar, tabs, menu items, title bar", y);
        y += 18;
        {
            auto* combo = own (new juce::ComboBox());
            // Item IDs count up from 1, because JUCE keeps 0 for no selection. ID 1 is therefore
            // "Dark".
            combo->addItemList ({ "Dark", "Light" }, 1);
            combo->setSelectedId (1, juce::dontSendNotification);
            combo->setBounds (10, y, 160, 28);

            auto* slider = own (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox));
            slider->setRange (0.0, 1.0);
            slider->setValue (0.6, juce::dontSendNotification);
            slider->setBounds (190, y, 200, 28);

            auto* vertical = own (new juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox));
            vertical->setRange (0.0, 100.0);
            vertical->setValue (30.0, juce::dontSendNotification);
            // The vertical slider and the scroll bar are 110 high and run beside both rows of this
            // section.
            vertical->setBounds (400, y, 30, 110);

            auto* editor = own (new juce::TextEditor());
            editor->setText ("Text editor");
            editor->setBounds (450, y, 180, 28);

            auto* button = own (new juce::TextButton ("Text button"));
            button->setBounds (650, y, 120, 28);

            auto* label = own (new juce::Label ({}, "Label text"));
            label->setFont (juce::Font (15.0f));
            label->setBounds (790, y, 140, 28);

            auto* scroll = own (new juce::ScrollBar (true));
            scroll->setRangeLimits (0.0, 100.0);
            scroll->setCurrentRange (20.0, 30.0);
            scroll->setBounds (950, y, 8, 110);

            auto* tabs = own (new juce::TabbedButtonBar (juce::TabbedButtonBar::TabsAtTop));
            for (auto* name : { "Audio", "MIDI", "Look" })
                tabs->addTab (name, juce::Colours::transparentBlack, -1);
            tabs->setCurrentTabIndex (1);
            tabs->setBounds (10, y + 40, 360, 32);

            // Calls the menu drawing methods directly, because a real popup menu would open its
            // own window. The flags after the area are separator, active, highlighted, ticked and
            // submenu.
            auto* menu = own (new Painted ([this] (juce::Graphics& g, juce::Component& c)
            {
                lf.drawPopupMenuBackgroundWithOptions (g, c.getWidth(), c.getHeight(), {});
                const juce::Colour custom (0xFF3DDC8Au);
                const int w = c.getWidth();
                lf.drawPopupMenuItem (g, { 0, 0, w, 26 }, false, true, false, false, false, "Menu item", {}, nullptr, nullptr);
                lf.drawPopupMenuItem (g, { 0, 26, w, 26 }, false, true, true, true, false, "Highlighted, ticked", {}, nullptr, nullptr);
                // The separator row is 10 high, the others 26, so the items fill 4 * 26 + 10 = 114
                // pixels, the height given to this component below.
                lf.drawPopupMenuItem (g, { 0, 52, w, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
                lf.drawPopupMenuItem (g, { 0, 62, w, 26 }, false, false, false, false, false, "Inactive item", {}, nullptr, nullptr);
                lf.drawPopupMenuItem (g, { 0, 88, w, 26 }, false, false, false, true, false, "Own colour, ticked", {}, nullptr, &custom);
            }));
            menu->setBounds (960, y, 210, 114);

            auto* titleBar = own (new Painted ([this] (juce::Graphics& g, juce::Component& c)
            {
                juce::DocumentWindow* none = nullptr;
                lf.drawDocumentWindowTitleBar (*none, g, c.getWidth(), c.getHeight(), 0, 0, nullptr, false);
            }));
            titleBar->setBounds (450, y + 44, 500, 32);
            // Six buttons of 46 take 276 pixels, so they start at x = 674 and end flush with the
            // bar's right edge at 950.
            int x = 450 + 500 - 6 * 46;
            for (int type : { 1, 2, 4 })
                for (bool hot : { false, true })
                {
                    // Each view gets a model of its own here. They are added after the title bar,
                    // so they lie in front of it.
                    auto* model = own (new TitleBarButton (type));
                    model->setVisible (false);
                    auto* view = own (new ButtonStateView (*model, hot, false));
                    view->setBounds (x, y + 44, 46, 32);
                    x += 46;
                }
        }
        // The tallest piece is the 114 high menu, which leaves 12 pixels before the next heading.
        y += 126;

        // Music display controls.
        caption ("MiniKeyboard (1, 3 and 6 octaves), NotePillRow (left, centre, right), KeyBadge", y);
        y += 18;
        {
            auto* one = own (new MiniKeyboard());
            one->setNotes ({ 0, 4, 7 });
            one->setBounds (10, y, 140, 44);
            auto* three = own (new MiniKeyboard());
            three->setOctaveCount (3);
            // Counted in twelves, 28 falls in the third octave, so the highest note uses the last
            // part of this keyboard. In the one below, 70 does the same for the sixth.
            three->setNotes ({ 2, 6, 9, 13, 28 });
            three->setBounds (170, y, 300, 44);
            auto* six = own (new MiniKeyboard());
            six->setNotes ({ 0, 10, 25, 39, 52, 70 });
            six->setBounds (490, y, 660, 44);
            y += 56;

            for (int align = 0; align < 3; ++align)
            {
                auto* row = own (new NotePillRow());
                row->setAlignment (align);
                row->setBounds (10, y, 560, 34);
                // Six names come with five flags, so the sixth name has no flag of its own.
                row->setNotes ({ "C", "E", "G", "Bb", "D", "F#" }, { true, true, true, false, true });
                y += 42;
            }
            auto* sized = own (new NotePillRow());
            sized->setSizingText ("Sol#");
            sized->setBounds (10, y, 560, 30);
            sized->setNotes ({ "Do", "Mi", "Sol#" }, { true, false, true });

            auto* badge = own (new KeyBadge());
            badge->setKeyText ("F#m");
            // Three rows of 42 have moved y down by 126, so y - 126 is the top of the first pill
            // row again. The badges stand to the right of the rows, which end at x = 570.
            badge->setBounds (600, y - 126, 180, 48);
            auto* large = own (new KeyBadge());
            large->setLargePadding();
            large->setKeyText ("Bb major");
            large->setBounds (800, y - 126, 260, 64);
            auto* tiny = own (new KeyBadge());
            // No key text is set and the width is 15, to show the badge when it is empty and very
            // narrow.
            tiny->setBounds (1080, y - 126, 15, 48);
            y += 42;
        }

        caption ("ChromaticStrip: glow with one colour, glow with the gradient accent, no glow", y);
        y += 18;
        for (int i = 0; i < 3; ++i)
        {
            auto* strip = own (new ChromaticStrip());
            strip->setBounds (10, y, 560, 110);
            strip->setPitchClasses (i == 1 ? 2 : 0, i == 1 ? std::vector<int> { 5, 9, 11 } : std::vector<int> { 4, 7, 10 });
            // Kept so that renderGallery can find the strip and paint it again under its own glow
            // setting.
            strips[i] = strip;
            y += 124;
        }
        // The size comes last, because the height is known once every row is placed. The final y
        // is 1334, which makes the page 1344 high.
        setSize (width, y + 10);
    }

    // The look-and-feel belongs to the caller, and JUCE expects components to stop using one
    // before it is deleted, so the links are cut here.
    ~Gallery() override
    {
        for (auto* c : getChildren())
            c->setLookAndFeel (nullptr);
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (themePalette().windowBackground));
        g.setColour (juce::Colour (themePalette().textFaint));
        g.setFont (uiFont (12.0f, 500));
        for (const auto& c : captions)
            g.drawText (c.text, 10, c.y, width - 20, 16, juce::Justification::centredLeft, true);
    }

    void paintOverChildren (juce::Graphics&) override {}

    // Borrowed pointers in page order. The gallery owns the strips, so these are valid as long as
    // it exists.
    ChromaticStrip* strips[3] = {};

private:
    struct Caption
    {
        juce::String text;
        int y;
    };

    template <typename T>
    T* own (T* component)
    {
        // The array deletes the component later, since a JUCE parent does not delete its children.
        // The typed pointer is returned so that the caller can go on setting it up.
        children.add (component);
        addAndMakeVisible (component);
        return component;
    }

    void caption (const juce::String& text, int y) { captions.push_back ({ text, y }); }

    // Held by reference, so it has to outlive the gallery.
    VorlaLookAndFeel& lf;
    juce::OwnedArray<juce::Component> children;
    std::vector<Caption> captions;
};

// The strips are painted under three different glow settings; the gallery paints them one
// by one with the matching override in place.
juce::Image renderGallery (VorlaLookAndFeel& lf, const AccentPaint& stripGradient)
{
    Gallery gallery (lf);
    // This first pass paints the strips too, all with the current settings. The loop below covers
    // them one at a time.
    auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);

    juce::Graphics g (image);
    // Copied before any override is in place, so the first and third strip get the app's own
    // accent. The table below refers to this copy and to the caller's gradient rather than copying
    // them again.
    const AccentPaint plain = appAccentPaint();
    const struct { bool glow; const AccentPaint& paint; } looks[] = { { true, plain }, { true, stripGradient }, { false, plain } };
    for (int i = 0; i < 3; ++i)
    {
        auto* strip = gallery.strips[i];
        // Lives for one turn of the loop, so a strip's glow and accent apply while that strip is
        // painted.
        ColourOverrideScope scope (looks[i].glow, 1.0f, looks[i].paint);
        // Restores clip and origin at the end of the turn. Without it the origins would add up,
        // and the second strip would land below its place by the first one's position.
        juce::Graphics::ScopedSaveState state (g);
        // The bounds are in gallery coordinates, so clipping has to come before the origin moves.
        // The clip also limits the fill below to this strip, which wipes its earlier picture and
        // leaves the rest of the page alone.
        g.reduceClipRegion (strip->getBounds());
        g.fillAll (juce::Colour (themePalette().windowBackground));
        g.setOrigin (strip->getPosition());
        strip->paintEntireComponent (g, true);
    }
    return image;
}

TEST (LookGallery, EveryControlInBothThemes)
{
    // The gallery measures its labels while it is being built, so the fonts have to be loaded
    // before that.
    loadEmbeddedFonts();
    const auto gradient = builtInGradients()[2].toPaint();

    struct Theme { int mode; juce::uint32 accent; const char* file; };
    for (const auto& t : { Theme { 0, 0xFFFF5B5B, "look-gallery-dark.png" }, Theme { 1, 0xFF5B8CFF, "look-gallery-light.png" } })
    {
        resetLook();
        // The theme is set before the look-and-feel and the gallery are created, so both are built
        // with it in place.
        setThemeWithColour (t.mode, t.accent);
        VorlaLookAndFeel lf;
        const auto image = renderGallery (lf, gradient);
        const auto file = harmolux::test::savePng (image, t.file);

        // The buttons and segmented controls again at three times the size, to judge the glyphs.
        {
            Gallery gallery (lf);
            // The crop ends at y = 560, just below the last segmented controls, which end at 542.
            // Scaled by three, the picture is 2220 by 1680 pixels.
            harmolux::test::savePng (gallery.createComponentSnapshot ({ 0, 0, 740, 560 }, true, 3.0f),
                                     juce::String (t.file).replace (".png", "-buttons-x3.png"));
        }

        EXPECT_TRUE (file.existsAsFile()) << t.file;
        EXPECT_GT (image.getHeight(), 900);
        // This pixel is in the right margin and above the first heading at y = 10, so nothing but
        // the page background should be there.
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 2, 2).getARGB(), themePalette().windowBackground);
    }
    // Theme and accent are shared by the whole test program, so they go back to the defaults for
    // whatever test runs next.
    resetLook();
}
} // namespace
