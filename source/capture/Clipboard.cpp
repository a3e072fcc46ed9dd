/*
 * Offers files on the X11 clipboard in three forms built from the same filtered paths: a URI list,
 * a copy list and plain text. The two URI forms are percent-encoded, while the plain text keeps
 * the paths as they are. A separate check tells whether a window is the desktop's kiosk component.
 */
#include "capture/Clipboard.h"

#include "capture/X11Clipboard.h"
#include "engine/Log.h"

namespace
{
juce::String fileUri (const juce::String& path)
{
    static const char* hex = "0123456789ABCDEF";
    juce::String uri ("file://");
    const auto utf8 = path.toStdString();
    for (const char byte : utf8)
    {
        // Unsigned, so that bytes above 127 index the hex table correctly: a UTF-8 "é" becomes
        // %C3%A9.
        const auto c = (unsigned char) byte;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                           || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            uri << (char) c;
        else
            uri << '%' << hex[c >> 4] << hex[c & 15];
    }
    return uri;
}
} // namespace

juce::String fileUriList (const juce::StringArray& paths)
{
    juce::String list;
    for (const auto& p : paths)
        list << fileUri (p) << "\r\n";
    return list;
}

bool copyFilesToClipboard (const juce::StringArray& paths)
{
    juce::StringArray kept;
    for (const auto& p : paths)
        if (p.isNotEmpty() && juce::File::isAbsolutePath (p) && juce::File (p).existsAsFile())
            kept.add (p);
    // Unusable paths are dropped silently; only when none remains does the copy fail, leaving the
    // clipboard untouched.
    if (kept.isEmpty())
        return false;

    juce::StringArray uris;
    for (const auto& p : kept)
        uris.add (fileUri (p));

    ClipboardFileOffer offer;
    offer.uriList = fileUriList (kept).toStdString();
    offer.gnomeCopied = ("copy\n" + uris.joinIntoString ("\n")).toStdString();
    offer.text = kept.joinIntoString ("\n").toStdString();
    if (offerFilesOnX11Clipboard (offer))
        return true;
    logMessage ("Clipboard: could not put " + juce::String (kept.size()) + " file(s) on the clipboard");
    return false;
}

bool isKioskComponent (const juce::Component* topLevel)
{
    // Without the null test, a null window would match when no kiosk component is set.
    return topLevel != nullptr && juce::Desktop::getInstance().getKioskModeComponent() == topLevel;
}
