// JUCE's VST3 entry point, compiled for the test synthesiser with its own names and codes. The
// definitions that come with the shared code describe Harmolux itself; these replace them in
// this one translation unit.

#undef JucePlugin_Name
#undef JucePlugin_Desc
#undef JucePlugin_Manufacturer
#undef JucePlugin_ManufacturerCode
#undef JucePlugin_PluginCode
#undef JucePlugin_VSTUniqueID
#undef JucePlugin_Vst3Category
#undef JucePlugin_Build_VST3
#undef JucePlugin_Build_Standalone
#undef JucePlugin_IsSynth
#undef JucePlugin_WantsMidiInput
#undef JucePlugin_ProducesMidiOutput
#undef JucePlugin_VSTNumMidiOutputs
#undef JucePlugin_Version
#undef JucePlugin_VersionCode
#undef JucePlugin_VersionString
#undef JucePlugin_CFBundleIdentifier

#define JucePlugin_Name "Harmolux Test Synth"
#define JucePlugin_Desc "Harmolux Test Synth"
#define JucePlugin_Manufacturer "Harmolux Tests"
#define JucePlugin_ManufacturerCode 0x486d5473
#define JucePlugin_PluginCode 0x54735331
#define JucePlugin_VSTUniqueID JucePlugin_PluginCode
#define JucePlugin_Vst3Category "Instrument|Synth"
#define JucePlugin_Build_VST3 1
#define JucePlugin_Build_Standalone 0
#define JucePlugin_IsSynth 1
#define JucePlugin_WantsMidiInput 1
#define JucePlugin_ProducesMidiOutput 0
#define JucePlugin_VSTNumMidiOutputs 0
#define JucePlugin_Version 1.0.0
#define JucePlugin_VersionCode 0x10000
#define JucePlugin_VersionString "1.0.0"
#define JucePlugin_CFBundleIdentifier com.harmolux.testsynth

#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>
