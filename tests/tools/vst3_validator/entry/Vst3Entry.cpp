// JUCE's VST3 entry point for the AddressSanitizer bundle of Harmolux, with the plug-in's own
// names and codes from the shared code's definitions.
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>
