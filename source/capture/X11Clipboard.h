#pragma once

#include <string>

/** What the clipboard offers for a list of files, one text per target. */
struct ClipboardFileOffer
{
    std::string uriList;      // text/uri-list
    std::string gnomeCopied;  // x-special/gnome-copied-files
    std::string text;         // UTF8_STRING
};

/** Takes the X11 CLIPBOARD selection (at most 10 tries, 25 ms apart) and serves the offer from a
    thread of its own, with its own display connection and hidden window, until another program
    takes the selection or the next offer replaces it. False, with the clipboard left as it was,
    when there is no display or the selection can't be taken. */
bool offerFilesOnX11Clipboard (const ClipboardFileOffer& offer);

/** Stops serving (the selection is given up). */
void withdrawX11ClipboardOffer();
