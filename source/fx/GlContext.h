#pragma once

#include <juce_core/juce_core.h>

#include <GL/glcorearb.h>

/*  An offscreen OpenGL 3.3 core context for the GPU effect device, with no window and no X
    server: EGL on Mesa's surfaceless platform. libEGL is opened at run time and every entry
    point is looked up through it, so the program and the plug-in load and run (on the CPU
    paths) on a machine without EGL or OpenGL drivers. Message thread only. */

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

class GlContext
{
public:
    GlContext();
    ~GlContext();

    /** Opens libEGL, the surfaceless display and a 3.3 core context, makes it current and loads
        the entry points. False with a reason in failureReason() when anything is missing. */
    bool open();

    /** Makes the context current on this thread (cheap when it already is). */
    bool makeCurrent();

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
    void close();

    void* library = nullptr;
    void* display = nullptr;
    void* context = nullptr;
    GlApi gl;
    juce::String rendererText, versionText, reason;

    JUCE_DECLARE_NON_COPYABLE (GlContext)
};
