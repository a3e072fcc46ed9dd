#pragma once

#include <juce_core/juce_core.h>

#include <GL/glcorearb.h>

/*  An offscreen OpenGL 3.3 core context for the GPU effect device, with no window and no X
    server: EGL on Mesa's surfaceless platform. libEGL is opened at run time and every entry
    point is looked up through it, so the program and the plug-in load and run (on the CPU
    paths) on a machine without EGL or OpenGL drivers. One thread at a time opens, uses and
    closes a context (the effect device's own thread). */

/** The OpenGL entry points the effect device uses. */
struct GlApi
{
    PFNGLGETSTRINGPROC GetString = nullptr;
    PFNGLGETERRORPROC GetError = nullptr;
    PFNGLGENTEXTURESPROC GenTextures = nullptr;
    PFNGLDELETETEXTURESPROC DeleteTextures = nullptr;
    PFNGLBINDTEXTUREPROC BindTexture = nullptr;
    PFNGLTEXIMAGE2DPROC TexImage2D = nullptr;
    PFNGLTEXSUBIMAGE2DPROC TexSubImage2D = nullptr;
    PFNGLTEXPARAMETERIPROC TexParameteri = nullptr;
    PFNGLTEXPARAMETERFVPROC TexParameterfv = nullptr;
    PFNGLPIXELSTOREIPROC PixelStorei = nullptr;
    PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLVIEWPORTPROC Viewport = nullptr;
    PFNGLSCISSORPROC Scissor = nullptr;
    PFNGLCLEARCOLORPROC ClearColor = nullptr;
    PFNGLCLEARPROC Clear = nullptr;
    PFNGLENABLEPROC Enable = nullptr;
    PFNGLDISABLEPROC Disable = nullptr;
    PFNGLBLENDFUNCPROC BlendFunc = nullptr;
    PFNGLREADPIXELSPROC ReadPixels = nullptr;
    PFNGLCREATESHADERPROC CreateShader = nullptr;
    PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
    PFNGLCOMPILESHADERPROC CompileShader = nullptr;
    PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog = nullptr;
    PFNGLDELETESHADERPROC DeleteShader = nullptr;
    PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
    PFNGLATTACHSHADERPROC AttachShader = nullptr;
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation = nullptr;
    PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog = nullptr;
    PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
    PFNGLUSEPROGRAMPROC UseProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC Uniform1i = nullptr;
    PFNGLUNIFORM1FPROC Uniform1f = nullptr;
    PFNGLUNIFORM2FPROC Uniform2f = nullptr;
    PFNGLUNIFORM2IPROC Uniform2i = nullptr;
    PFNGLUNIFORM3FPROC Uniform3f = nullptr;
    PFNGLUNIFORM4FPROC Uniform4f = nullptr;
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray = nullptr;
    PFNGLGENBUFFERSPROC GenBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLBUFFERDATAPROC BufferData = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
    PFNGLDRAWARRAYSPROC DrawArrays = nullptr;
    /** Optional (robust contexts): whether the context was reset since the last call. */
    PFNGLGETGRAPHICSRESETSTATUSPROC GetGraphicsResetStatus = nullptr;
};

/** What EGL's device list says about this machine, read without opening a display. */
enum class GlDevices
{
    unknown,      ///< no EGL, or no device enumeration: only a context can tell
    softwareOnly, ///< Mesa's software device alone: no GPU, a context would be llvmpipe
    hardware      ///< at least one device with a DRM node
};

class GlContext
{
public:
    GlContext();
    ~GlContext();

    /** Asks EGL's device list (EGL_EXT_device_enumeration) whether the machine has a GPU. Loads
        no driver and starts no thread, so refusing a software rasteriser this way leaves the
        process as it was (libEGL and its vendor library may stay mapped, a few MB). */
    static GlDevices survey();

    /** Opens libEGL, the surfaceless display and a 3.3 core context (with reset notification
        where EGL offers it), makes it current on this thread and loads the entry points. False
        with a reason in failureReason() when anything is missing. */
    bool open();

    /** Lets the context go: released and destroyed, the display terminated when this process's
        contexts were its only users and it was initialised here, this thread's EGL state
        released. Call it on the thread that opened the context. */
    void close();

    /** Whether the context reports resets (glGetGraphicsResetStatus means something). */
    bool reportsResets() const noexcept { return robust; }

    /** Contexts of this class now open in the process. */
    static int openContexts();

    bool isOpen() const noexcept { return context != nullptr; }
    const GlApi& api() const noexcept { return gl; }

    /** GL_RENDERER and GL_VERSION of the open context. */
    juce::String renderer() const { return rendererText; }
    juce::String version() const { return versionText; }

    /** True for Mesa's software rasterisers (llvmpipe, softpipe, swrast), which are slower
        than the program's own CPU paths. */
    bool isSoftwareRenderer() const;

    juce::String failureReason() const { return reason; }

private:
    void* library = nullptr;
    void* display = nullptr;
    void* context = nullptr;
    bool robust = false;
    GlApi gl;
    juce::String rendererText, versionText, reason;

    JUCE_DECLARE_NON_COPYABLE (GlContext)
};
