#pragma once

/*  The platform texts that bug reports and usage events carry. One place, so no report from this
    build can name another platform. */
namespace harmolux::platform
{
/** The platform name sent with a bug report and with usage events. */
inline constexpr const char* name = "Linux";
/** The device class of a desktop machine running this build. */
inline constexpr const char* deviceClass = "Linux (Desktop)";
/** The lower-case platform key some services expect. */
inline constexpr const char* key = "linux";
} // namespace harmolux::platform
