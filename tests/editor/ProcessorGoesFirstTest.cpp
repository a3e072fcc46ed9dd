// A host may delete the processor before its editor. The processor's memory is made unreadable
// the moment it is destroyed, so any later touch by the editor (a frame, a timer, a paint or its
// own teardown) crashes the test instead of reading freed memory quietly.

#include "editor/EditorRig.h"

#include <sys/mman.h>

using namespace editortest;

namespace
{
class ProcessorGoesFirstTest : public EditorTest
{
};

/** Page-aligned storage for one processor, which can be closed to every access. */
struct GuardedStorage
{
    GuardedStorage()
    {
        const auto page = (std::size_t) sysconf (_SC_PAGESIZE);
        size = (sizeof (AudioPluginAudioProcessor) + page - 1) / page * page;
        memory = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    ~GuardedStorage() { munmap (memory, size); }
    void close() { mprotect (memory, size, PROT_NONE); }
    void open() { mprotect (memory, size, PROT_READ | PROT_WRITE); }

    void* memory = nullptr;
    std::size_t size = 0;
};
} // namespace

TEST_F (ProcessorGoesFirstTest, TheEditorLetsGoAndStaysIdleUntilItIsDeleted)
{
    GuardedStorage storage;
    ASSERT_NE (storage.memory, MAP_FAILED);

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto* processor = new (storage.memory) AudioPluginAudioProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->prepareToPlay (48000.0, 512);

    auto editor = std::make_unique<AudioPluginAudioProcessorEditor> (*processor);
    editor->addToDesktop (0);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    editor->tick();

    processor->~AudioPluginAudioProcessor();
    storage.close();

    EXPECT_TRUE (editor->hasLetGoOfProcessor());
    EXPECT_FALSE (editor->isVisible());
    // Frames, timers and repaints would run here; none may reach the processor.
    editor->repaint();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

    // JUCE's own editor base reads the processor once as it goes (a debug check), so the
    // storage opens again for that alone.
    storage.open();
    editor->removeFromDesktop();
    editor.reset();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
}
