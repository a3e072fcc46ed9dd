#include "engine/AtomicFileWriter.h"

#include "engine/Log.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

/** The file a save really replaces: a symbolic link is written through to the file it names
    (replacing the link itself would cut it off from that file). */
juce::File resolvedTarget (const juce::File& target)
{
    if (! target.isSymbolicLink())
        return target;
    char resolved[PATH_MAX];
    if (::realpath (target.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::File (juce::String::fromUTF8 (resolved));
    return target; // a dangling link: the save replaces it
}

bool fail (const juce::File& target, const juce::String& reason, juce::String* failureReason)
{
    logMessage ("Files: could not save " + target.getFullPathName() + ": " + reason + ". The previous file is kept.");
    if (failureReason != nullptr)
        *failureReason = reason;
    return false;
}
} // namespace

bool writeFileAtomically (const juce::File& requestedTarget, const ContentWriter& writeContent, juce::String* failureReason)
{
    if (requestedTarget == juce::File())
        return fail (requestedTarget, "no file name", failureReason);
    const auto target = resolvedTarget (requestedTarget);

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

    // The new file keeps the permissions the user gave the old one.
    struct stat existing {};
    if (reason.isEmpty() && ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0
        && ::chmod (temporary.getFullPathName().toRawUTF8(), existing.st_mode & 07777) != 0)
        reason = "the file's permissions could not be kept (" + juce::String (std::strerror (errno)) + ")";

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
