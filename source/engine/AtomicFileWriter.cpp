#include "engine/AtomicFileWriter.h"

#include "engine/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace harmolux
{
namespace
{
/** A name in the target's folder that no file has yet: hidden, and recognisably ours. */
juce::File freshTemporarySibling (const juce::File& target)
{
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto candidate = target.getSiblingFile ("." + target.getFileName() + ".tmp-"
                                                + juce::String::toHexString (random.nextInt64()));
        if (! candidate.exists())
            return candidate;
    }
    return {};
}

bool fail (const juce::File& target, const juce::String& reason, juce::String* failureReason)
{
    logMessage ("Files: could not save " + target.getFullPathName() + ": " + reason + ". The previous file is kept.");
    if (failureReason != nullptr)
        *failureReason = reason;
    return false;
}
} // namespace

bool writeFileAtomically (const juce::File& target, const ContentWriter& writeContent, juce::String* failureReason)
{
    if (target == juce::File())
        return fail (target, "no file name", failureReason);

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return fail (target, "the folder could not be created (" + created.getErrorMessage() + ")", failureReason);
    }

    if (target.isDirectory())
        return fail (target, "a folder of that name is in the way", failureReason);

    const auto temporary = freshTemporarySibling (target);
    if (temporary == juce::File())
        return fail (target, "no free temporary file name in " + folder.getFullPathName(), failureReason);

    juce::String reason;
    juce::int64 expectedSize = 0;
    bool produced = false;
    {
        juce::FileOutputStream out (temporary);
        if (! out.openedOk())
        {
            reason = "the temporary file could not be opened (" + out.getStatus().getErrorMessage() + ")";
        }
        else
        {
            out.setPosition (0);
            out.truncate();
            produced = writeContent == nullptr || writeContent (out);
            out.flush(); // also forces the data to disk
            expectedSize = out.getPosition();
            if (out.getStatus().failed())
                reason = "writing failed (" + out.getStatus().getErrorMessage() + ")";
        }
    }

    // A short write (a full disk, a size limit) is not always reported by the stream: JUCE's
    // flush ignores it. The size on disk tells.
    if (reason.isEmpty() && temporary.getSize() != expectedSize)
        reason = "writing failed (only " + juce::String (temporary.getSize()) + " of " + juce::String (expectedSize)
               + " bytes reached the disk; is it full?)";
    if (reason.isEmpty() && ! produced)
        reason = "the content could not be written completely";

    if (reason.isEmpty()
        && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        reason = "the file could not be replaced (" + juce::String (std::strerror (errno)) + ")";
    }

    if (reason.isNotEmpty())
    {
        temporary.deleteFile();
        return fail (target, reason, failureReason);
    }
    return true;
}

bool writeTextFileAtomically (const juce::File& target, const juce::String& text, juce::String* failureReason)
{
    return writeFileAtomically (
        target,
        [&text] (juce::OutputStream& out) { return out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()); },
        failureReason);
}

bool writeXmlFileAtomically (const juce::File& target, const juce::XmlElement& element,
                             const juce::XmlElement::TextFormat& format, juce::String* failureReason)
{
    return writeFileAtomically (
        target,
        [&element, &format] (juce::OutputStream& out) {
            element.writeTo (out, format);
            return true; // stream failures show in the stream's status, which the writer checks
        },
        failureReason);
}
} // namespace harmolux
