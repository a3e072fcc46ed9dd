#include "widgets/music/KeyboardWidgetLook.h"

void installWidgetLook (juce::Component&, std::optional<ColourOverrideScope>&)
{
}
