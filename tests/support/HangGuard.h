#pragma once

namespace harmolux::test
{
/** The time a wait for something that must happen gets before the test gives up on it: a guard
    against a hang, never a verdict, so it is long enough for a machine many times slower or
    busier than a developer's (the wait ends as soon as its condition holds). */
constexpr int hangGuardMs = 60000;
} // namespace harmolux::test
