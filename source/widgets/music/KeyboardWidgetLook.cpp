#include "widgets/music/KeyboardWidgetLook.h"

#include "canvas/VizWidget.h"
#include "look/ThemePalette.h"

void installWidgetLook (juce::Component& component, std::optional<ColourOverrideScope>& scope)
{
    auto* widget = component.findParentComponentOfClass<VizWidget>();
    if (widget == nullptr)
        return;
    // A widget's own glow mode (0 off, 1 on) brings its own amount; -1 follows the application.
    const bool own = widget->glowMode == 0 || widget->glowMode == 1;
    const auto& palette = themePalette();
    scope.emplace (own ? widget->glowMode == 1 : palette.glowEnabled, own ? widget->glowAmount : palette.glowAmount,
                   widget->effectiveAccent());
}
