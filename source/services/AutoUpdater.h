#pragma once

/** The standalone program's update check. Nothing runs until it is configured by the editor. */
class AutoUpdater
{
public:
    ~AutoUpdater() { shutdown(); }

    /** Process-wide clean-up; a no-op the second time. */
    static void shutdown() {}
};
