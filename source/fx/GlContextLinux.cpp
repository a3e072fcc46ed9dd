/*
 * Opens and closes a windowless OpenGL 3.3 core context through EGL. open() fills one process-wide
 * table of EGL pointers, takes a share of the surfaceless display, creates the context, makes it
 * current and loads the GL entry points. Failures after the library is open store a reason and go
 * through close(), which undoes only the stages that were reached. survey() stands apart: it uses
 * local pointers and reads the device list alone, so it can be asked before any open().
 */
#include "fx/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <mutex>

#include <dlfcn.h>

namespace
{
#ifndef EGL_PLATFORM_SURFACELESS_MESA
 #define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif
#ifndef EGL_DRM_RENDER_NODE_FILE_EXT
 #define EGL_DRM_RENDER_NODE_FILE_EXT 0x3377
#endif
#ifndef EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT
 #define EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT 0x3138
#endif
#ifndef EGL_LOSE_CONTEXT_ON_RESET_EXT
 #define EGL_LOSE_CONTEXT_ON_RESET_EXT 0x31BF
#endif

// The EGL calls made here, looked up in the library opened at run time.
struct EglApi
{
    PFNEGLGETPROCADDRESSPROC GetProcAddress = nullptr;
    PFNEGLGETPLATFORMDISPLAYPROC GetPlatformDisplay = nullptr;
    PFNEGLINITIALIZEPROC Initialize = nullptr;
    PFNEGLTERMINATEPROC Terminate = nullptr;
    PFNEGLBINDAPIPROC BindAPI = nullptr;
    PFNEGLCREATECONTEXTPROC CreateContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC DestroyContext = nullptr;
    PFNEGLMAKECURRENTPROC MakeCurrent = nullptr;
    PFNEGLGETCURRENTCONTEXTPROC GetCurrentContext = nullptr;
    PFNEGLQUERYSTRINGPROC QueryString = nullptr;
    PFNEGLGETERRORPROC GetError = nullptr;
    PFNEGLRELEASETHREADPROC ReleaseThread = nullptr;
};

// One table for the process, written again by each open() that finds the library. survey() leaves
// it alone.
EglApi& egl()
{
    static EglApi api;
    return api;
}

// The surfaceless display is one per process, shared with anything else in it that uses EGL (a
// host, another plug-in). It is terminated only when this code initialised it and its last
// context here closes, so a display someone else initialised is never pulled from under them.
struct SharedDisplay
{
    // Guards both fields below and is also held across eglInitialize and eglTerminate, so one
    // context cannot initialise the display while another terminates it as the last user.
    std::mutex lock;
    int users = 0;
    bool initialisedHere = false;
};

SharedDisplay& sharedDisplay()
{
    static SharedDisplay d;
    return d;
}

std::atomic<int> contextsOpen { 0 };

template <typename Fn>
bool lookUpEgl (void* library, Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn> (::dlsym (library, name));
    return fn != nullptr;
}

// Reads eglGetProcAddress from the shared table, so it works only after open() has looked up the
// EGL calls.
template <typename Fn>
bool lookUpGl (Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn> (egl().GetProcAddress (name));
    return fn != nullptr;
}

// Matches whole space-separated tokens, so a name that is just the beginning of a longer extension
// name does not count. A null list gives false.
bool hasWord (const char* list, const char* word)
{
    return list != nullptr && juce::StringArray::fromTokens (list, " ", {}).contains (word);
}

// Loads the required entry points. GetGraphicsResetStatus is not among them, so a driver without
// it does not fail open().
bool loadGl (GlApi& gl)
{
    bool ok = true;
// The lookup stands before the test of ok, so it runs for every name even after one has failed; a
// single missing entry point still makes the result false.
#define HARMOLUX_GL(name) ok = lookUpGl (gl.name, "gl" #name) && ok;
    HARMOLUX_GL (GetString) HARMOLUX_GL (GetError) HARMOLUX_GL (GenTextures) HARMOLUX_GL (DeleteTextures)
    HARMOLUX_GL (BindTexture) HARMOLUX_GL (TexImage2D) HARMOLUX_GL (TexSubImage2D) HARMOLUX_GL (TexParameteri)
    HARMOLUX_GL (TexParameterfv) HARMOLUX_GL (PixelStorei) HARMOLUX_GL (ActiveTexture) HARMOLUX_GL (GenFramebuffers)
    HARMOLUX_GL (DeleteFramebuffers) HARMOLUX_GL (BindFramebuffer) HARMOLUX_GL (FramebufferTexture2D)
    HARMOLUX_GL (CheckFramebufferStatus) HARMOLUX_GL (Viewport) HARMOLUX_GL (Scissor) HARMOLUX_GL (ClearColor) HARMOLUX_GL (Clear)
    HARMOLUX_GL (Enable) HARMOLUX_GL (Disable) HARMOLUX_GL (BlendFunc) HARMOLUX_GL (ReadPixels)
    HARMOLUX_GL (CreateShader) HARMOLUX_GL (ShaderSource) HARMOLUX_GL (CompileShader) HARMOLUX_GL (GetShaderiv)
    HARMOLUX_GL (GetShaderInfoLog) HARMOLUX_GL (DeleteShader) HARMOLUX_GL (CreateProgram) HARMOLUX_GL (AttachShader)
    HARMOLUX_GL (BindAttribLocation) HARMOLUX_GL (LinkProgram) HARMOLUX_GL (GetProgramiv) HARMOLUX_GL (GetProgramInfoLog)
    HARMOLUX_GL (DeleteProgram) HARMOLUX_GL (UseProgram) HARMOLUX_GL (GetUniformLocation) HARMOLUX_GL (Uniform1i)
    HARMOLUX_GL (Uniform1f) HARMOLUX_GL (Uniform2f) HARMOLUX_GL (Uniform2i) HARMOLUX_GL (Uniform3f) HARMOLUX_GL (Uniform4f)
    HARMOLUX_GL (GenVertexArrays) HARMOLUX_GL (DeleteVertexArrays) HARMOLUX_GL (BindVertexArray) HARMOLUX_GL (GenBuffers)
    HARMOLUX_GL (DeleteBuffers) HARMOLUX_GL (BindBuffer) HARMOLUX_GL (BufferData) HARMOLUX_GL (VertexAttribPointer)
    HARMOLUX_GL (EnableVertexAttribArray) HARMOLUX_GL (DrawArrays)
#undef HARMOLUX_GL
    return ok;
}
} // namespace

GlDevices GlContext::survey()
{
    void* lib = ::dlopen ("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
        return GlDevices::unknown;
    auto result = GlDevices::unknown;
    PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
    PFNEGLQUERYSTRINGPROC queryString = nullptr;
    if (lookUpEgl (lib, getProcAddress, "eglGetProcAddress") && lookUpEgl (lib, queryString, "eglQueryString")
        && hasWord (queryString (EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration"))
    {
        // Extension functions are fetched through eglGetProcAddress, as the library need not
        // export them to dlsym.
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC> (getProcAddress ("eglQueryDevicesEXT"));
        auto deviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC> (getProcAddress ("eglQueryDeviceStringEXT"));
        // At most 16 devices are examined. The count comes back as the number written into this
        // array, so the loop stays inside it.
        EGLDeviceEXT devices[16] = {};
        EGLint count = 0;
        if (queryDevices != nullptr && deviceString != nullptr && queryDevices (16, devices, &count) == EGL_TRUE)
        {
            // Software is assumed until a device says otherwise. One hardware device settles the
            // answer and no later device turns it back; an empty list ends as unknown below.
            result = GlDevices::softwareOnly;
            for (EGLint i = 0; i < count; ++i)
            {
                // A GPU has a DRM node; Mesa's software device names none.
                const char* extensions = deviceString (devices[i], EGL_EXTENSIONS);
                const bool software = hasWord (extensions, "EGL_MESA_device_software");
                const char* node = deviceString (devices[i], EGL_DRM_RENDER_NODE_FILE_EXT);
                const char* file = deviceString (devices[i], EGL_DRM_DEVICE_FILE_EXT);
                // Hardware means no software extension, or a non-empty node or file name. With a
                // first device that has the extension and no names, and a second that names a
                // render node, the result is hardware.
                if (! software || (node != nullptr && *node != 0) || (file != nullptr && *file != 0))
                    result = GlDevices::hardware;
            }
            if (count == 0)
                result = GlDevices::unknown;
        }
    }
    // Not closed: libEGL hands out its vendor libraries once per process and they stay anyway.
    return result;
}

int GlContext::openContexts()
{
    return contextsOpen.load();
}

GlContext::GlContext() = default;

GlContext::~GlContext()
{
    close();
}

bool GlContext::open()
{
    // An open context is kept as it is, so a second call does not count another user of the
    // display.
    if (context != nullptr)
        return true;
    close();

    library = ::dlopen ("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        reason = "no EGL library (libEGL.so.1)";
        return false;
    }
    auto& e = egl();
    bool found = lookUpEgl (library, e.GetProcAddress, "eglGetProcAddress")
                 && lookUpEgl (library, e.Initialize, "eglInitialize") && lookUpEgl (library, e.Terminate, "eglTerminate")
                 && lookUpEgl (library, e.BindAPI, "eglBindAPI") && lookUpEgl (library, e.CreateContext, "eglCreateContext")
                 && lookUpEgl (library, e.DestroyContext, "eglDestroyContext")
                 && lookUpEgl (library, e.MakeCurrent, "eglMakeCurrent")
                 && lookUpEgl (library, e.GetCurrentContext, "eglGetCurrentContext")
                 && lookUpEgl (library, e.QueryString, "eglQueryString") && lookUpEgl (library, e.GetError, "eglGetError")
                 && lookUpEgl (library, e.ReleaseThread, "eglReleaseThread");
    // eglGetPlatformDisplay came into the core with EGL 1.5, so a library without it is older than
    // that.
    if (found)
        found = lookUpEgl (library, e.GetPlatformDisplay, "eglGetPlatformDisplay");
    if (! found)
    {
        reason = "the EGL library lacks EGL 1.5";
        close();
        return false;
    }

    const char* clientExtensions = e.QueryString (EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (clientExtensions == nullptr || juce::String (clientExtensions).indexOf ("EGL_MESA_platform_surfaceless") < 0)
    {
        reason = "EGL has no surfaceless platform";
        close();
        return false;
    }
    EGLDisplay d = e.GetPlatformDisplay (EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY)
    {
        reason = "EGL could not open a surfaceless display";
        close();
        return false;
    }
    {
        auto& shared = sharedDisplay();
        const std::lock_guard<std::mutex> guard (shared.lock);
        // A display answers its version only once initialised: someone else's otherwise.
        const bool initialisedElsewhere = shared.users == 0 && e.QueryString (d, EGL_VERSION) != nullptr;
        // Initialising a display again succeeds and just reports the version, so later users pass
        // through here too. On failure the display member is still null, so close() touches
        // neither the lock held here nor the user count.
        if (e.Initialize (d, &major, &minor) != EGL_TRUE)
        {
            reason = "EGL could not open a surfaceless display";
            close();
            return false;
        }
        // Only the first user records who initialised the display. With users at 1 the version
        // query would answer because of this code itself, so later opens leave the flag alone.
        if (shared.users == 0)
            shared.initialisedHere = ! initialisedElsewhere;
        // The count and the display member are set together, since close() gives a user back
        // exactly when display is not null.
        ++shared.users;
        display = d;
    }
    // A thread starts with OpenGL ES as its API, so desktop OpenGL must be chosen before
    // eglCreateContext.
    if (e.BindAPI (EGL_OPENGL_API) != EGL_TRUE)
    {
        reason = "EGL offers no desktop OpenGL";
        close();
        return false;
    }
    // Reset notification where EGL offers it (1.5, or the robustness extension), so a GPU reset
    // is seen and the device rebuilt; a context without it when the driver refuses.
    const bool egl15 = major > 1 || (major == 1 && minor >= 5);
    const bool robustExtension = hasWord (e.QueryString (d, EGL_EXTENSIONS), "EGL_EXT_create_context_robustness");
    EGLContext c = EGL_NO_CONTEXT;
    if (egl15 || robustExtension)
    {
        // The core and the extension name of this attribute are different numbers, so the one that
        // belongs to the support found is used. The value for losing the context is the same in
        // both.
        const EGLint strategy = egl15 ? EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY
                                      : EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT;
        const EGLint robustAttributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                            strategy, EGL_LOSE_CONTEXT_ON_RESET_EXT, EGL_NONE };
        // No config is chosen, as the context is made current without any surface and draws into
        // framebuffer objects.
        c = e.CreateContext (d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, robustAttributes);
    }
    // Set before the plain attempt below, so a context created without the strategy leaves robust
    // false.
    robust = c != EGL_NO_CONTEXT;
    const EGLint attributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE };
    if (c == EGL_NO_CONTEXT)
        c = e.CreateContext (d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (c == EGL_NO_CONTEXT)
    {
        reason = "EGL could not create an OpenGL 3.3 core context (EGL error 0x"
                 + juce::String::toHexString ((int) e.GetError()) + ")";
        close();
        return false;
    }
    // Stored before eglMakeCurrent, so a failure there lets close() destroy the context and lower
    // the counter.
    context = c;
    ++contextsOpen;
    if (e.MakeCurrent (d, EGL_NO_SURFACE, EGL_NO_SURFACE, c) != EGL_TRUE || ! loadGl (gl))
    {
        reason = "the OpenGL context could not be used";
        close();
        return false;
    }
    auto text = [this] (GLenum name)
    {
        const auto* s = reinterpret_cast<const char*> (gl.GetString (name));
        return s != nullptr ? juce::String (s) : juce::String();
    };
    rendererText = text (GL_RENDERER);
    versionText = text (GL_VERSION);
    // The core name is tried first, then the ARB extension's. Missing both does not fail open().
    if (robust)
        if (! lookUpGl (gl.GetGraphicsResetStatus, "glGetGraphicsResetStatus"))
            lookUpGl (gl.GetGraphicsResetStatus, "glGetGraphicsResetStatusARB");
    return true;
}

// The text is lowered first, so capitals do not matter. Before any successful open() it is empty
// and the answer is false; close() does not clear it.
bool GlContext::isSoftwareRenderer() const
{
    const auto r = rendererText.toLowerCase();
    return r.contains ("llvmpipe") || r.contains ("softpipe") || r.contains ("swrast") || r.contains ("software");
}

// Undoes open() in reverse: context, display, thread state. Each stage tests its own handle and
// nulls it, so a half-finished open() and a repeated close() both work.
void GlContext::close()
{
    auto& e = egl();
    if (context != nullptr)
    {
        // Unbound first, because destroying a current context only marks it and the real
        // destruction waits until it is released. Another context that happens to be current is
        // left alone.
        if (e.GetCurrentContext() == context)
            e.MakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        e.DestroyContext (display, context);
        context = nullptr;
        --contextsOpen;
    }
    if (display != nullptr)
    {
        // Terminating the display is what ends the driver's threads (llvmpipe's rasterisers,
        // the shader disk cache) and frees its screen.
        auto& shared = sharedDisplay();
        const std::lock_guard<std::mutex> guard (shared.lock);
        // With two users the first close lowers the count to 1 and the display lives on; the
        // second reaches 0 and terminates it if it was initialised here.
        if (--shared.users == 0 && shared.initialisedHere)
            e.Terminate (display);
        display = nullptr;
    }
    if (library != nullptr)
    {
        // The lookups in open() stop at the first failure, so this pointer can still be null when
        // the library was opened.
        if (e.ReleaseThread != nullptr)
            e.ReleaseThread();
        // The library itself stays loaded (Mesa's drivers register exit handlers).
        library = nullptr;
    }
    robust = false;
    gl = {};
}
