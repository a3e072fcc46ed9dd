/*
 * Draws the rows of an editable list of chord definitions and carries out the clicks in them. A
 * row shows its own copy of a definition and only reports clicks; the model edits the vector that
 * definitions points to. Each edit ends in changed(), which has the list box refresh its rows
 * through refreshComponentForRow and then hands the vector to the owner. Within a row, resized()
 * sets the rectangles that paint() draws in and mouseUp() tests, so drawing and click areas move
 * together.
 */
#include "options/ChordDefinitionList.h"

#include "look/Fonts.h"
#include "options/OptionsInk.h"
#include "theory/ChordNames.h"

#include <algorithm>

ChordDefRowComponent::ChordDefRowComponent()
{
    keyboard.setOctaveCount (1);
    keyboard.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (keyboard);
}

juce::String ChordDefRowComponent::nameText() const
{
    auto text = chordSuffix (definition.quality, definition.intervals, SuffixForm::full, &definition.spelling);
    if (definition.slash && definition.root != 0)
    {
        // The root is stored as a distance above the bass, so the bass seen from the root is the
        // rest of the octave: root 8 gives 12 - 8 = 4, a major third, as in C over E.
        const int bass = (12 - (definition.root % 12)) % 12;
        auto withBass = definition.intervals;
        withBass.add (bass);
        text += "/" + degreeName (bass, definition.quality, withBass, &definition.spelling);
    }
    return text;
}

juce::String ChordDefRowComponent::degreesText() const
{
    juce::StringArray parts;
    for (auto i : definition.intervals)
        parts.add (degreeName (i, definition.quality, definition.intervals, &definition.spelling));
    return parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
}

void ChordDefRowComponent::resized()
{
    auto row = getLocalBounds();
    const int H = getHeight();
    row.removeFromLeft (juce::jmin (10, row.getWidth()));
    // Each cut is clamped to what is left, so in a very narrow row the later parts shrink to zero
    // width. The text gets the remainder and has to come last.
    auto take = [&row] (int width) { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };
    auto takeRight = [&row] (int width) { return row.removeFromRight (juce::jmin (width, row.getWidth())); };
    const auto t = take (38);
    toggleArea = { t.getX(), (H - 21) / 2, t.getWidth(), 21 };
    take (12);
    // The keyboard shows the octaves the chord needs, 65 px each when there is room. In the
    // page's narrower list it gives way to the label, but never below 6 px a white key, or its
    // keys could not be told apart; the label keeps at least 90 px.
    const int besideKeyboard = 12 + 10 + 56 + 4 + 40 + 10 + 78 + 10;
    const int whiteKeys = keyboard.getWhiteKeyCount();
    const int readable = juce::jmin (6 * whiteKeys, row.getWidth());
    // With 7 white keys the bounds are 42 and 66 px. If 340 px are left here, 340 - 220 - 90 = 30
    // is raised to 42; with 440 px, 130 is cut to 66.
    const int keyboardWidth = juce::jlimit (readable, juce::jmax (readable, (65 * whiteKeys) / 7 + 1),
                                            row.getWidth() - besideKeyboard - 90);
    const auto k = take (keyboardWidth);
    keyboard.setBounds (k.getX(), (H - 30) / 2, k.getWidth(), 30);
    take (12);
    takeRight (10);
    const auto d = takeRight (56);
    deleteArea = { d.getX(), 5, d.getWidth(), H - 10 };
    takeRight (4);
    const auto e = takeRight (40);
    editArea = { e.getX(), 5, e.getWidth(), H - 10 };
    takeRight (10);
    const auto s = takeRight (78);
    scopeArea = { s.getX(), (H - 20) / 2, s.getWidth(), 20 };
    takeRight (10);
    textArea = { row.getX(), 5, row.getWidth(), H - 10 };
}

void ChordDefRowComponent::paint (juce::Graphics& g)
{
    using namespace optionsInk;
    // Dims the two text lines only; the keyboard is a child that paints itself, so
    // refreshComponentForRow gives it the same 0.42.
    const float a = definition.on ? 1.0f : 0.42f;

    const auto pill = toggleArea.toFloat();
    const float radius = pill.getHeight() * 0.5f;
    g.setColour (definition.on ? accent() : slot (29));
    g.fillRoundedRectangle (pill, radius);
    if (! definition.on)
    {
        g.setColour (slot (14));
        g.drawRoundedRectangle (pill.reduced (0.5f), radius, 1.0f);
    }
    const float knob = pill.getHeight() - 6.0f;
    g.setColour (juce::Colours::white);
    g.fillEllipse (definition.on ? pill.getRight() - 3.0f - knob : pill.getX() + 3.0f, pill.getY() + 3.0f, knob, knob);

    auto text = textArea;
    g.setColour (slot (3).withMultipliedAlpha (a));
    g.setFont (uiMonoFont (14.0f, 500));
    g.drawText (nameText(), text.removeFromTop (juce::jmin (19, text.getHeight())), juce::Justification::centredLeft, true);
    g.setColour (slot (10).withMultipliedAlpha (a));
    g.setFont (uiMonoFont (10.5f, 400));
    g.drawText (degreesText(), text, juce::Justification::centredLeft, true);

    const auto scope = scopeArea.toFloat();
    g.setFont (uiFont (10.0f, 400));
    if (definition.session)
    {
        g.setColour (juce::Colour (0x1AEAB308));
        g.fillRoundedRectangle (scope, scope.getHeight() * 0.5f);
        g.setColour (juce::Colour (0xFFEAB308).withAlpha (0.38f));
        g.drawRoundedRectangle (scope.reduced (0.5f), scope.getHeight() * 0.5f, 1.0f);
        g.setColour (juce::Colour (0xFFEAB308));
        g.drawText ("This session", scopeArea, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (slot (14));
        g.drawRoundedRectangle (scope.reduced (0.5f), scope.getHeight() * 0.5f, 1.0f);
        g.setColour (slot (15));
        g.drawText ("Always", scopeArea, juce::Justification::centred, false);
    }
    g.setFont (uiFont (11.5f, 400));
    g.setColour (slot (13));
    g.drawText ("Edit", editArea, juce::Justification::centred, false);
    g.setColour (slot (12));
    g.drawText ("Delete", deleteArea, juce::Justification::centred, false);
}

void ChordDefRowComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).getPosition();
    const std::function<void()>* action = nullptr;
    if (toggleArea.expanded (4).contains (p))
        action = &onToggle;
    else if (scopeArea.contains (p))
        action = &onScope;
    else if (editArea.contains (p))
        action = &onEdit;
    else if (deleteArea.contains (p))
        action = &onDelete;
    // A copy runs, so that an action that deletes this row (Delete) does not destroy the
    // function while it executes.
    if (action != nullptr && *action)
    {
        // Toggle and scope need the copy as well: changed() refreshes the rows, which assigns new
        // functions to these members during the call.
        const auto run = *action;
        run();
    }
}

//==============================================================================
int ChordDefListModel::getNumRows()
{
    return definitions == nullptr ? 0 : (int) definitions->size();
}

bool ChordDefListModel::validRow (int row) const
{
    return definitions != nullptr && row >= 0 && row < (int) definitions->size();
}

void ChordDefListModel::changed()
{
    if (listBox != nullptr)
    {
        listBox->updateContent();
        listBox->repaint();
    }
    if (onDefinitionsChanged && definitions != nullptr)
        onDefinitionsChanged (*definitions);
}

// Switching a row on switches off the others with the same mask, so one shape does not have two
// active definitions. If rows 0 and 2 both have mask 145 (bits 0, 4 and 7), turning row 2 on turns
// row 0 off.
void ChordDefListModel::toggleRow (int row)
{
    if (! validRow (row))
        return;
    auto& list = *definitions;
    list[(size_t) row].on = ! list[(size_t) row].on;
    if (list[(size_t) row].on)
        for (size_t i = 0; i < list.size(); ++i)
            if ((int) i != row && list[i].mask == list[(size_t) row].mask)
                list[i].on = false;
    changed();
}

void ChordDefListModel::flipScope (int row)
{
    if (! validRow (row))
        return;
    (*definitions)[(size_t) row].session = ! (*definitions)[(size_t) row].session;
    changed();
}

// Rows after the erased one move up by one, so the indexes their callbacks captured are stale
// until changed() has the list box refresh them.
void ChordDefListModel::deleteRow (int row)
{
    if (! validRow (row))
        return;
    definitions->erase (definitions->begin() + row);
    changed();
}

// Ownership of existing passes to this method, which must return it or delete it. An index outside
// the vector gives no component, and a component of another type is replaced; deleting null is
// harmless.
juce::Component* ChordDefListModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    if (! validRow (row))
    {
        delete existing;
        return nullptr;
    }
    auto* component = dynamic_cast<ChordDefRowComponent*> (existing);
    if (component == nullptr)
    {
        delete existing;
        component = new ChordDefRowComponent();
    }
    // Set at every refresh because a reused component may now stand for another row. The lambdas
    // hold a raw pointer to this model, so it must outlive the rows.
    component->onToggle = [this, row] { toggleRow (row); };
    component->onScope = [this, row] { flipScope (row); };
    component->onEdit = [this, row]
    {
        if (validRow (row) && onEditRow)
            onEditRow (row);
    };
    component->onDelete = [this, row] { deleteRow (row); };
    component->definition = (*definitions)[(size_t) row];
    const auto shape = definitionNotes (component->definition);
    component->keyboard.setNotes (shape);
    // One octave for a close chord; a spread voicing's top octave ends a white key above its
    // highest note, which leaves the label room beside a keyboard of readable keys. The row's
    // layout follows.
    const int highest = shape.empty() ? 0 : *std::max_element (shape.begin(), shape.end());
    // A highest note of 7 gives 1 octave, 16 gives 2 with key 17 as the last, and 40 would give 4
    // but is held at 3.
    const int octaves = juce::jlimit (1, 3, highest / 12 + 1);
    component->keyboard.setOctaveCount (octaves);
    component->keyboard.setLastKey (octaves > 1 ? highest + 1 : -1);
    // Called directly, since JUCE calls resized() only when the size changes. The octave count and
    // last key must be set first, as the layout reads the white key count.
    component->resized();
    component->keyboard.setAlpha (component->definition.on ? 1.0f : 0.42f);
    component->repaint();
    return component;
}
