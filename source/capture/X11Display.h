#pragma once

/** Whether an X display can be opened (DISPLAY set and the server answering). */
bool x11DisplayReachable();
