// The live output's shared-memory senders beside each other and beside objects they did not make:
// each makes its own object, a taken name gets a number, and none writes or removes another's.

#include "capture/SharedFrameSender.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace
{
/** Sender names of this test process's own: test programs running side by side never meet. */
std::string privateSenderName (const char* what)
{
    return std::string ("Harmolux ") + what + " " + std::to_string ((int) getpid());
}

bool senderObjectExists (const std::string& senderName)
{
    struct stat info {};
    return stat (("/dev/shm" + sharedframe::objectName (senderName)).c_str(), &info) == 0;
}

/** An object under a sender's name that no sender made (left by a run that crashed, or another
    user's program): readable by all, 64 bytes, a marker at the start. Removed at the end. */
class ForeignObject
{
public:
    explicit ForeignObject (const std::string& senderName) : object (sharedframe::objectName (senderName))
    {
        const int fd = shm_open (object.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
        made = fd >= 0 && fchmod (fd, 0644) == 0 && ftruncate (fd, 64) == 0
               && pwrite (fd, marker, sizeof (marker), 0) == (ssize_t) sizeof (marker);
        if (fd >= 0)
            close (fd);
    }
    ~ForeignObject() { shm_unlink (object.c_str()); }

    /** Still there with its mode, size and marker. */
    bool isIntact() const
    {
        const int fd = shm_open (object.c_str(), O_RDONLY, 0);
        if (fd < 0)
            return false;
        struct stat info {};
        char start[sizeof (marker)] {};
        const bool intact = fstat (fd, &info) == 0 && (info.st_mode & 07777) == 0644 && info.st_size == 64
                            && pread (fd, start, sizeof (start), 0) == (ssize_t) sizeof (start)
                            && std::memcmp (start, marker, sizeof (marker)) == 0;
        close (fd);
        return intact;
    }

    bool made = false;

private:
    static constexpr char marker[8] = { 'f', 'o', 'r', 'e', 'i', 'g', 'n', '!' };
    const std::string object;
};
} // namespace

TEST (SharedFrameSender, SendersOfOneNameTakeNumbersAndEachRemovesOnlyItsOwn)
{
    const auto name = privateSenderName ("Senders");
    int errorNumber = 0;
    SharedFrameSender first, second, third;
    ASSERT_TRUE (first.open (name, false, 8, 4, errorNumber)) << errorNumber;
    EXPECT_EQ (first.name(), name);
    ASSERT_TRUE (second.open (name, false, 8, 4, errorNumber)) << errorNumber;
    EXPECT_EQ (second.name(), name + " 2") << "a second program or plug-in beside the first";
    EXPECT_EQ (second.objectName(), sharedframe::objectName (name + " 2"));

    second.close();
    EXPECT_TRUE (senderObjectExists (name)) << "closing the second leaves the first's object";
    EXPECT_FALSE (senderObjectExists (name + " 2"));

    ASSERT_TRUE (first.resize (16, 6, errorNumber)) << errorNumber;
    EXPECT_EQ (first.name(), name) << "a resize keeps the name readers know";
    EXPECT_EQ (first.width(), 16);

    ASSERT_TRUE (third.open (name, true, 8, 4, errorNumber)) << errorNumber;
    EXPECT_EQ (third.name(), name + " 2") << "a freed number is taken again";
    first.close();
    EXPECT_FALSE (senderObjectExists (name));
    EXPECT_TRUE (senderObjectExists (name + " 2")) << "closing the first leaves the third's object";
    third.close();
    EXPECT_FALSE (senderObjectExists (name + " 2"));
}

TEST (SharedFrameSender, AnObjectItDidNotMakeIsNeitherWrittenNorRemoved)
{
    const auto name = privateSenderName ("Foreign");
    const ForeignObject stale (name);
    ASSERT_TRUE (stale.made);

    int errorNumber = 0;
    SharedFrameSender sender;
    ASSERT_TRUE (sender.open (name, false, 8, 4, errorNumber)) << errorNumber;
    EXPECT_EQ (sender.name(), name + " 2");
    EXPECT_TRUE (stale.isIntact()) << "an object under the asked name is left as it is";

    // Someone removes the sender's object and makes one of their own under its name: a resize
    // moves on to the next free number, and neither the resize nor the close removes theirs.
    ASSERT_EQ (shm_unlink (sender.objectName().c_str()), 0);
    const ForeignObject taker (name + " 2");
    ASSERT_TRUE (taker.made);
    ASSERT_TRUE (sender.resize (10, 4, errorNumber)) << errorNumber;
    EXPECT_EQ (sender.name(), name + " 3");
    EXPECT_TRUE (taker.isIntact());
    sender.close();
    EXPECT_FALSE (senderObjectExists (name + " 3"));
    EXPECT_TRUE (taker.isIntact());
    EXPECT_TRUE (stale.isIntact());
}
