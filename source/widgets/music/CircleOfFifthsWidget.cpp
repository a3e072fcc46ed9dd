/*
 * Connects music snapshots, settings and particles to a child chart. A snapshot sets the chart's
 * lit notes, and the same chart supplies node centres and radii for bursts and links, which are
 * shifted from chart to widget coordinates before they join the caller's list. The widget keeps
 * the settings for saving and pushes changes into the chart, with sharps or flats worked out again
 * from the accidental choice and the key. The particle style comes from one source shared by the
 * whole class.
 */
#include "widgets/music/CircleOfFifthsWidget.h"

#include "canvas/SettingsStack.h"
#include "theory/ChordTypes.h"
#include "widgets/music/CircleOfFifthsEmitters.h"
#include "widgets/music/MusicInk.h"

#include <cmath>

CircleOfFifthsWidget::CircleOfFifthsWidget()
{
    addAndMakeVisible (chart);
    spellingChanged(); // names follow the application's scheme until the widget gets its own

}

void CircleOfFifthsWidget::resized()
{
    chart.setBounds (0, 0, getWidth(), getHeight());
}

void CircleOfFifthsWidget::setMusicSnapshot (const MusicSnapshot& snapshot)
{
    chart.setNotes (snapshot.pitchClasses, snapshot.root);
}

void CircleOfFifthsWidget::collectNoteBursts (const MusicSnapshot& snapshot, const std::vector<int>& newNotes, int,
                                              std::vector<ParticleEmitter>& out)
{
    const int style = particleStyleNow();
    bool done[12] = {};
    for (int note : newNotes)
    {
        const int pc = pitchClassOf (note);
        // Notes an octave apart share a node, so 60 and 72 yield one burst.
        if (done[pc])
            continue;
        done[pc] = true;

        const auto node = chart.nodeCentre (pc);
        if (! node.ok)
            continue;
        const auto origin = node.centre + chart.getPosition().toFloat();
        const auto colour = CircleOfFifthsChart::positionColour (circlePosition (pc)).getARGB();
        out.push_back (circleNoteBurst (origin, colour, node.radius, pc == snapshot.root, style));
    }
}

void CircleOfFifthsWidget::collectChordLinks (const MusicSnapshot& snapshot, std::vector<ParticleEmitter>& out)
{
    // The size counts duplicates, so {0, 0} passes here, but ring ordering reduces it to one item
    // and no pair results.
    if (particleStyleNow() < 5 || snapshot.pitchClasses.size() < 2)
        return;

    const auto offset = chart.getPosition().toFloat();
    // C, E, G (0, 4, 7) come back as 0, 7, 4, so the links run C to G, G to E and E to C.
    for (const auto& [a, b] : closedChainPairs (pitchClassesInRingOrder (snapshot.pitchClasses)))
    {
        const auto nodeA = chart.nodeCentre (a);
        const auto nodeB = chart.nodeCentre (b);
        if (! nodeA.ok || ! nodeB.ok)
            continue;
        const float d = nodeA.centre.getDistanceFrom (nodeB.centre);
        // Skips nodes whose rims are less than 2 pixels apart, which also keeps d above zero for
        // the division below.
        if (d < nodeA.radius + nodeB.radius + 2.0f)
            continue;
        const auto unit = (nodeB.centre - nodeA.centre) / d;
        const auto colour = CircleOfFifthsChart::positionColour (circlePosition (a)).getARGB();
        // With centres 100 apart and radii of 10, the stream starts 10 along the line and spans
        // 80.
        out.push_back (circleChordLink (nodeA.centre + unit * nodeA.radius + offset,
                                        unit * (d - nodeA.radius - nodeB.radius), colour, nodeA.radius));
    }
}

void CircleOfFifthsWidget::saveSettings (juce::XmlElement& element)
{
    element.setAttribute ("cofHighlightRoot", highlightRoot ? "1" : "0");
    element.setAttribute ("cofAccidentals", accidentals);
}

void CircleOfFifthsWidget::loadSettings (const juce::XmlElement& element)
{
    // The current value serves as the default, so a missing attribute changes nothing.
    highlightRoot = element.getBoolAttribute ("cofHighlightRoot", highlightRoot);
    chart.setHighlightRoot (highlightRoot);

    if (element.hasAttribute ("cofAccidentals"))
        accidentals = juce::jlimit (-1, 1, element.getIntAttribute ("cofAccidentals", accidentals));
    else
        accidentals = element.getBoolAttribute ("cofSharps", false) ? 1 : -1; // layouts from before the choice
    // Needed after either branch, because the chart is given only the resolved sharps-or-flats
    // flag, not the choice.
    updateAccidentals();
}

std::unique_ptr<juce::Component> CircleOfFifthsWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = std::make_unique<SettingsStack>();
    // The callbacks may outlive the widget; this pointer turns null when it is deleted, and
    // onChange still runs.
    juce::Component::SafePointer<CircleOfFifthsWidget> safe (this);

    stack->addSection ("Display");
    stack->addToggle ("Highlight root", highlightRoot, [safe, onChange] (bool on)
                      {
                          if (safe != nullptr)
                              safe->setHighlightRoot (on);
                          if (onChange)
                              onChange();
                      });
    // Indices 0..2 stand for settings -1..1, hence the + 1 here and the - 1 in the callback.
    stack->addChoice ("Accidentals", { "Follow key", "Flats (Gb)", "Sharps (F#)" }, accidentals + 1,
                      [safe, onChange] (int index)
                      {
                          if (safe != nullptr)
                              safe->setAccidentals (index - 1);
                          if (onChange)
                              onChange();
                      });
    return stack;
}

void CircleOfFifthsWidget::spellingChanged()
{
    chart.setNamingScheme (widgetNamingScheme (noteNames));
    updateAccidentals();
}

void CircleOfFifthsWidget::fontChanged()
{
    chart.setFontName (fontName);
}

void CircleOfFifthsWidget::setHighlightRoot (bool on)
{
    highlightRoot = on;
    chart.setHighlightRoot (on);
}

void CircleOfFifthsWidget::setAccidentals (int choice)
{
    accidentals = juce::jlimit (-1, 1, choice);
    updateAccidentals();
}

void CircleOfFifthsWidget::updateAccidentals()
{
    chart.setUseSharps (circleUsesSharps (accidentals, keyIndex));
}

namespace
{
std::function<int()>& particleStyleSource()
{
    // Created on first use, so installing a source does not depend on static initialisation order.
    static std::function<int()> source;
    return source;
}
} // namespace

int CircleOfFifthsWidget::particleStyleNow()
{
    const auto& source = particleStyleSource();
    return source ? juce::jlimit (0, 9, source()) : 0;
}

void CircleOfFifthsWidget::setParticleStyleSource (std::function<int()> source)
{
    particleStyleSource() = std::move (source);
}
