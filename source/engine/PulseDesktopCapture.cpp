/*
 * Captures what the default output plays by recording that output's monitor on one background
 * thread. start() stores the callbacks and launches run(), which opens an Endpoint, then loops:
 * dispatch server events, check for loss, drain the waiting audio, convert it to two float
 * channels and hand it to the audio callback. A loss closes the Endpoint and opens it again,
 * looking up the default output afresh. PulseAudio's callbacks fire only while that thread pumps
 * the main loop, so Endpoint needs no lock; other threads reach the capture only through two
 * atomic flags and the join in stop().
 */
#include "engine/PulseDesktopCapture.h"

#include "engine/CrashHandler.h"
#include "engine/Log.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <system_error>
#include <vector>

namespace
{
/** "0x" + the PulseAudio error number in hexadecimal + its text. */
juce::String paCode (int error)
{
    // For example PA_ERR_NOENTITY, which is 5, gives "0x5: No such entity".
    return "0x" + juce::String::toHexString (error) + ": " + juce::String (pa_strerror (error));
}

/** Where a running stream was found lost, for the log and the give-up sentence. */
struct Loss
{
    juce::String call;
    juce::String code;
};

/** Everything of one opened endpoint; only the capture thread touches it. */
struct Endpoint
{
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    juce::String sinkName, monitorName;
    bool sinkFound = false;
    // Set by the server info callback, so open() can tell that an answer arrived and not just that
    // the operation ended.
    bool serverInfoDone = false;
    pa_sample_spec sinkFormat {};
    pa_channel_map map {};

    CaptureSampleKind kind = CaptureSampleKind::none;
    int channels = 0;
    // Bytes of one sample for all channels together; run() divides packet sizes by it.
    int frameBytes = 0;
    double rate = 0.0;

    // Raised by the subscription callback and read by run() after it has pumped; close() clears
    // it, so a reopened endpoint starts without it.
    bool defaultChanged = false;
    Loss lastLoss;

    ~Endpoint() { close(); }

    // Releases in reverse order of creation: the stream needs its context, and the context needs
    // the loop. Each pointer is nulled, so closing twice or after a half-finished open() is
    // harmless, and run() can read a null stream as "not open".
    void close()
    {
        if (stream != nullptr)
        {
            pa_stream_set_state_callback (stream, nullptr, nullptr);
            pa_stream_disconnect (stream);
            pa_stream_unref (stream);
            stream = nullptr;
        }
        if (context != nullptr)
        {
            pa_context_set_subscribe_callback (context, nullptr, nullptr);
            pa_context_disconnect (context);
            pa_context_unref (context);
            context = nullptr;
        }
        if (loop != nullptr)
        {
            pa_mainloop_free (loop);
            loop = nullptr;
        }
        sinkName = monitorName = {};
        sinkFound = serverInfoDone = defaultChanged = false;
        kind = CaptureSampleKind::none;
        channels = frameBytes = 0;
        rate = 0.0;
    }

    /** Runs the main loop for at most the given time. */
    void pump (int milliseconds)
    {
        // pa_mainloop_prepare takes microseconds: 10 ms is passed as 10000. Prepare, poll and
        // dispatch must run in this order, and a failed prepare skips the other two.
        if (pa_mainloop_prepare (loop, milliseconds * 1000) < 0)
            return;
        pa_mainloop_poll (loop);
        pa_mainloop_dispatch (loop);
    }

    /** Dispatches what is pending without waiting. */
    void pumpPending()
    {
        // Each pass returns the number of events dispatched, so 0 or an error ends the loop. The
        // cap of 64 passes keeps a busy server from holding run() away from its stop check.
        for (int i = 0; i < 64 && pa_mainloop_iterate (loop, 0, nullptr) > 0; ++i)
        {
        }
    }

    /** Waits for an operation to finish; false when stopped or after the deadline. */
    bool wait (pa_operation* op, const std::atomic<bool>& stop)
    {
        // Takes over the caller's reference to op and releases it on every path. A null op, which
        // is how PulseAudio reports a request it could not issue, counts as a failure.
        if (op == nullptr)
            return false;
        // At most 3 s per operation, pumped in 10 ms slices so that a stop request or a dying
        // connection is noticed quickly.
        const auto deadline = juce::Time::getMillisecondCounter() + 3000;
        while (pa_operation_get_state (op) == PA_OPERATION_RUNNING && ! stop.load()
               && juce::Time::getMillisecondCounter() < deadline
               && PA_CONTEXT_IS_GOOD (pa_context_get_state (context)))
            pump (10);
        const bool done = pa_operation_get_state (op) == PA_OPERATION_DONE;
        pa_operation_unref (op);
        return done;
    }

    int lastError() const { return context != nullptr ? pa_context_errno (context) : PA_ERR_INTERNAL; }

    bool open (juce::String& error, const std::atomic<bool>& stop);
};

// Connects, finds the default sink, reads its monitor and format, then starts recording; each step
// needs the result of the one before. On failure it returns false with whatever was built still in
// place, so the caller must close(). When a stop request cuts it short, error may be left unset,
// which is why run() reports it only if no stop was requested.
bool Endpoint::open (juce::String& error, const std::atomic<bool>& stop)
{
    close();
    loop = pa_mainloop_new();
    if (loop == nullptr)
    {
        error = "could not create the sound server main loop.";
        return false;
    }
    context = pa_context_new (pa_mainloop_get_api (loop), "Harmolux");
    if (context == nullptr)
    {
        error = "could not create a sound server connection.";
        return false;
    }

    // No autospawn: where no sound server runs, the capture says so instead of starting one.
    if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    {
        error = "could not connect to the sound server (pa_context_connect " + paCode (lastError()) + ").";
        return false;
    }
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    for (;;)
    {
        const auto state = pa_context_get_state (context);
        if (state == PA_CONTEXT_READY)
            break;
        if (! PA_CONTEXT_IS_GOOD (state) || juce::Time::getMillisecondCounter() >= deadline)
        {
            // A state that is still good means time ran out, and the context then has no error of
            // its own to show, so the timeout code is used instead.
            const int code = PA_CONTEXT_IS_GOOD (state) ? PA_ERR_TIMEOUT : lastError();
            error = "could not connect to the sound server (pa_context_connect " + paCode (code) + ").";
            return false;
        }
        if (stop.load())
            return false;
        pump (10);
    }

    // The default output, by name.
    auto* infoOp = pa_context_get_server_info (
        context,
        [] (pa_context*, const pa_server_info* info, void* user)
        {
            auto& e = *static_cast<Endpoint*> (user);
            e.serverInfoDone = true;
            if (info != nullptr && info->default_sink_name != nullptr)
                e.sinkName = juce::String::fromUTF8 (info->default_sink_name);
        },
        this);
    // The operation can end without the callback having run, hence the second test.
    if (! wait (infoOp, stop) || ! serverInfoDone)
    {
        if (! stop.load())
            error = "could not ask the sound server for its default output (pa_context_get_server_info "
                    + paCode (lastError()) + ").";
        return false;
    }
    if (sinkName.isEmpty())
    {
        error = "no default output device (pa_context_get_server_info " + paCode (PA_ERR_NOENTITY) + ").";
        return false;
    }

    // Its monitor and its own format.
    auto* sinkOp = pa_context_get_sink_info_by_name (
        context, sinkName.toRawUTF8(),
        [] (pa_context*, const pa_sink_info* info, int eol, void* user)
        {
            // The server calls this once with the sink and once more with eol set and no info; the
            // early return keeps the closing call from touching what the first one stored.
            auto& e = *static_cast<Endpoint*> (user);
            if (eol != 0 || info == nullptr)
                return;
            e.sinkFound = true;
            e.monitorName = info->monitor_source_name != nullptr ? juce::String::fromUTF8 (info->monitor_source_name)
                                                                 : juce::String();
            e.sinkFormat = info->sample_spec;
            e.map = info->channel_map;
        },
        this);
    if (! wait (sinkOp, stop) || ! sinkFound || monitorName.isEmpty())
    {
        // A sink that was found but names no monitor is reported as "no entity", since the query
        // itself did not fail.
        if (! stop.load())
            error = "no default output device (pa_context_get_sink_info_by_name "
                    + paCode (sinkFound ? PA_ERR_NOENTITY : lastError()) + ").";
        return false;
    }

    juce::String unsupported;
    kind = pulseSampleKind ((int) sinkFormat.format, unsupported);
    if (kind == CaptureSampleKind::none)
    {
        error = "unsupported endpoint format (" + unsupported + ").";
        return false;
    }
    channels = (int) sinkFormat.channels;
    if (channels <= 0)
    {
        error = "endpoint reports 0 channels.";
        return false;
    }
    // For 16-bit stereo this is 2 * 2 = 4 bytes a frame.
    frameBytes = captureBytesPerSample (kind) * channels;
    rate = (double) sinkFormat.rate;

    // The monitor in its own format, so the server converts nothing.
    stream = pa_stream_new (context, "Desktop audio", &sinkFormat, &map);
    if (stream == nullptr)
    {
        error = "could not create the capture stream (pa_stream_new " + paCode (lastError()) + ").";
        return false;
    }
    pa_buffer_attr attr;
    // The server keeps up to 200 ms and delivers pieces of about 10 ms. At 48 kHz, 16-bit stereo,
    // that is 38400 and 1920 bytes, the latter being 480 frames. The three fields set to -1
    // concern playback only and are left to the server.
    attr.maxlength = (uint32_t) pa_usec_to_bytes (200000, &sinkFormat);
    attr.fragsize = (uint32_t) pa_usec_to_bytes (10000, &sinkFormat);
    attr.tlength = attr.prebuf = attr.minreq = (uint32_t) -1;
    const auto flags = (pa_stream_flags_t) (PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record (stream, monitorName.toRawUTF8(), &attr, flags) < 0)
    {
        error = "could not start capture (pa_stream_connect_record " + paCode (lastError()) + ").";
        return false;
    }
    for (;;)
    {
        const auto state = pa_stream_get_state (stream);
        if (state == PA_STREAM_READY)
            break;
        // The limit is 6 s counted from the start of the connection attempt, so time spent on the
        // two queries above comes out of it.
        if (! PA_STREAM_IS_GOOD (state) || juce::Time::getMillisecondCounter() >= deadline + 3000)
        {
            error = "could not start capture (pa_stream_connect_record "
                    + paCode (PA_STREAM_IS_GOOD (state) ? PA_ERR_TIMEOUT : lastError()) + ").";
            return false;
        }
        if (stop.load())
            return false;
        pump (10);
    }

    // A new default output counts as a lost endpoint, as a removed one does.
    pa_context_set_subscribe_callback (
        context,
        [] (pa_context* c, pa_subscription_event_type_t, uint32_t, void* user)
        {
            // The event does not carry the new name, so the server is asked again. The answer
            // arrives in a later dispatch; waiting for it here would re-enter the main loop from
            // inside its own callback.
            if (auto* op = pa_context_get_server_info (
                    c,
                    [] (pa_context*, const pa_server_info* info, void* u)
                    {
                        auto& e = *static_cast<Endpoint*> (u);
                        const juce::String now = info != nullptr && info->default_sink_name != nullptr
                                                     ? juce::String::fromUTF8 (info->default_sink_name)
                                                     : juce::String();
                        // Server changes that leave the default output alone are ignored. A
                        // missing name becomes an empty string, which differs from sinkName
                        // because open() refuses an empty one, so it counts as a change.
                        if (now != e.sinkName)
                            e.defaultChanged = true;
                    },
                    user))
                pa_operation_unref (op);
        },
        this);
    if (auto* op = pa_context_subscribe (context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref (op);
    return true;
}
} // namespace

// Takes a plain int so that the header does not need PulseAudio's. unsupported is written only
// when the result is none. Only little-endian formats are accepted.
CaptureSampleKind pulseSampleKind (int paSampleFormat, juce::String& unsupported)
{
    switch ((pa_sample_format_t) paSampleFormat)
    {
        case PA_SAMPLE_FLOAT32LE: return CaptureSampleKind::float32;
        case PA_SAMPLE_S16LE: return CaptureSampleKind::int16;
        case PA_SAMPLE_S24LE: return CaptureSampleKind::int24;
        case PA_SAMPLE_S32LE: return CaptureSampleKind::int32;
        // 24 bits carried in a 32-bit word, 4 bytes a sample, unlike the packed 3-byte S24LE
        // above.
        case PA_SAMPLE_S24_32LE: return CaptureSampleKind::int24in32;
        case PA_SAMPLE_U8: unsupported = "8-bit int"; break;
        case PA_SAMPLE_ALAW: unsupported = "8-bit a-law"; break;
        case PA_SAMPLE_ULAW: unsupported = "8-bit mu-law"; break;
        case PA_SAMPLE_S16BE: unsupported = "16-bit int big-endian"; break;
        case PA_SAMPLE_S24BE: unsupported = "24-bit int big-endian"; break;
        case PA_SAMPLE_S24_32BE: unsupported = "24-bit int big-endian"; break;
        case PA_SAMPLE_S32BE: unsupported = "32-bit int big-endian"; break;
        case PA_SAMPLE_FLOAT32BE: unsupported = "32-bit float big-endian"; break;
        case PA_SAMPLE_MAX:
        case PA_SAMPLE_INVALID:
        // PA_SAMPLE_INVALID, which is -1, becomes "format -1".
        default: unsupported = "format " + juce::String (paSampleFormat); break;
    }
    return CaptureSampleKind::none;
}

std::unique_ptr<DesktopAudioCapture> createDesktopAudioCapture()
{
    return std::make_unique<PulseDesktopCapture>();
}

PulseDesktopCapture::~PulseDesktopCapture()
{
    // Called from another thread, this joins the capture thread, so the callbacks below are
    // cleared when nothing can call them any more.
    stop();
    errorCallback = nullptr;
    formatCallback = nullptr;
    audioCallback = nullptr;
}

// True means the thread was launched, not that audio flows: a failure to open comes later through
// the error callback. While a capture is running the new callbacks are ignored and the old ones
// stay. They are stored before the thread exists, so the thread reads them without a lock.
bool PulseDesktopCapture::start (AudioCallback audio, FormatCallback format, ErrorCallback error)
{
    if (running.load())
        return true;
    // Assigning to a std::thread that is still joinable terminates the program, so a finished
    // thread has to be joined first.
    if (thread.joinable())
        thread.join(); // an earlier capture that ended by itself
    audioCallback = std::move (audio);
    formatCallback = std::move (format);
    errorCallback = std::move (error);
    stopRequested = false;
    // Set before the launch: a thread that fails at once clears it itself, and setting it
    // afterwards could overwrite that and leave isRunning() true for good.
    running = true;
    try
    {
        thread = std::thread ([this] { harmolux::prepareThreadForCrashes(); run(); });
    }
    catch (const std::system_error&)
    {
        running = false;
        return false;
    }
    return true;
}

// Returns whether a capture was running. The flag is read before the join because run() clears it
// on its way out.
bool PulseDesktopCapture::stop()
{
    stopRequested = true;
    // Called from the capture thread (an error callback), joining would wait for itself: the
    // thread ends on its own once the callback returns.
    if (thread.joinable() && thread.get_id() == std::this_thread::get_id())
        return running.load();
    const bool wasRunning = running.load();
    if (thread.joinable())
        thread.join();
    running = false;
    return wasRunning;
}

// Runs on the capture thread while running is still true; run() clears the flag only after the
// callback has returned.
void PulseDesktopCapture::reportError (const juce::String& message)
{
    logMessage ("Desktop capture: " + message);
    if (errorCallback)
        errorCallback (message);
}

void PulseDesktopCapture::run()
{
    Endpoint endpoint;
    std::vector<float> left, right;
    juce::String error;

    // Called after every successful open, before any audio of that endpoint, because a reopened
    // output may have another rate or channel count. The count given is the output's own, while
    // the audio callback gets two channels.
    const auto announce = [&] (const char* what)
    {
        if (formatCallback)
            formatCallback (endpoint.rate, endpoint.channels);
        logMessage (juce::String ("Desktop capture: ") + what + " (" + juce::String (endpoint.rate, 0) + " Hz, "
                    + juce::String (endpoint.channels) + " ch)");
    };

    if (! endpoint.open (error, stopRequested))
    {
        if (! stopRequested.load())
            reportError (error);
        endpoint.close();
        running = false;
        return;
    }
    announce ("started");

    // Counts losses in a row and returns to 0 only when audio arrives, not when a reopen succeeds.
    // An endpoint that opens but is lost again before delivering anything therefore still uses up
    // the attempts.
    int attempts = 0;
    // Keeps the last loss seen on an open stream; a failed reopen does not change it, so the
    // give-up message names the original cause.
    Loss loss { "pa_stream_get_state", paCode (PA_ERR_NOENTITY) };
    for (;;)
    {
        if (stopRequested.load())
        {
            logMessage ("Desktop capture: stopped");
            break;
        }

        bool lost = endpoint.stream == nullptr; // a failed reopen fails again until one succeeds
        if (! lost)
        {
            // Must come before the checks: the states, the default-output flag and the readable
            // data change only when the loop dispatches.
            endpoint.pumpPending();
            if (pa_context_get_state (endpoint.context) != PA_CONTEXT_READY)
            {
                loss = { "pa_context_get_state", paCode (endpoint.lastError()) };
                lost = true;
            }
            else if (pa_stream_get_state (endpoint.stream) != PA_STREAM_READY)
            {
                loss = { "pa_stream_get_state", paCode (endpoint.lastError()) };
                lost = true;
            }
            else if (endpoint.defaultChanged)
            {
                loss = { "pa_context_get_server_info", "default output changed" };
                lost = true;
            }
        }

        while (! lost && ! stopRequested.load())
        {
            const size_t readable = pa_stream_readable_size (endpoint.stream);
            if (readable == (size_t) -1)
            {
                loss = { "pa_stream_readable_size", paCode (endpoint.lastError()) };
                lost = true;
                break;
            }
            if (readable == 0)
                break;
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek (endpoint.stream, &data, &bytes) < 0)
            {
                loss = { "pa_stream_peek", paCode (endpoint.lastError()) };
                lost = true;
                break;
            }
            // Nothing to read, so nothing may be dropped either. A hole differs: data is null but
            // bytes is not 0, and it must be dropped like a real packet.
            if (bytes == 0)
                break;
            // With 4-byte frames, 1920 bytes make 480 frames.
            const int frames = (int) (bytes / (size_t) endpoint.frameBytes);
            if (frames > 0)
            {
                // The buffers only grow, so once the largest packet has been seen no more memory
                // is allocated while capturing.
                if ((int) left.size() < frames)
                {
                    left.resize ((size_t) frames);
                    right.resize ((size_t) frames);
                }
                // A hole in the stream (no data) is a silent packet of its length.
                convertCapturePacket (data, frames, endpoint.channels, endpoint.kind, left.data(), right.data());
                const float* channels[2] = { left.data(), right.data() };
                if (audioCallback)
                    audioCallback (channels, 2, frames, endpoint.rate);
                attempts = 0;
            }
            // Only now, because data points into the stream's own buffer until the drop; each
            // successful peek needs exactly one.
            pa_stream_drop (endpoint.stream);
        }

        if (! lost)
        {
            // Two looks per 10 ms piece, well inside the 200 ms the server keeps.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            continue;
        }

        // The reopen step.
        if (++attempts > maxReopens)
        {
            // Reached on the eleventh loss in a row, after ten reopens.
            reportError ("giving up after " + juce::String (maxReopens) + " failed reopens (" + loss.call + " " + loss.code
                         + ").");
            break;
        }
        logMessage ("Desktop capture: endpoint lost at " + loss.call + " (" + loss.code + "), reopening (attempt "
                    + juce::String (attempts) + ")");
        endpoint.close();
        // Waits 200 ms in ten steps of 20 ms, so stop() is not held up for the whole pause.
        for (int waited = 0; waited < reopenWaitMs && ! stopRequested.load(); waited += 20)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        if (stopRequested.load())
            break;
        if (endpoint.open (error, stopRequested))
            announce ("reopened");
        else
        {
            // Leaves the stream null, so the next pass counts as lost and skips pumping a main
            // loop that may not exist.
            endpoint.close();
            if (! stopRequested.load())
                logMessage ("Desktop capture: reopen failed -- " + error);
        }
    }

    // The connection is released before running turns false, so a capture that ends by itself
    // holds nothing open once isRunning() says so.
    endpoint.close();
    running = false;
}
