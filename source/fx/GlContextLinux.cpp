#include "fx/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>

namespace
{
#ifndef EGL_PLATFORM_SURFACELESS_MESA
 #define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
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
};

EglApi& egl()
{
    static EglApi api;
    return api;
}

template <typename Fn>
bool lookUpEgl (void* library, Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn> (::dlsym (library, name));
    return fn != nullptr;
}

template <typename Fn>
bool lookUpGl (Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn> (egl().GetProcAddress (name));
    return fn != nullptr;
}

bool loadGl (GlApi& gl)
{
    bool ok = true;
#define HARMOLUX_GL(name) ok = lookUpGl (gl.name, "gl" #name) && ok;
    HARMOLUX_GL (GetString) HARMOLUX_GL (GetError) HARMOLUX_GL (GenTextures) HARMOLUX_GL (DeleteTextures)
    HARMOLUX_GL (BindTexture) HARMOLUX_GL (TexImage2D) HARMOLUX_GL (TexSubImage2D) HARMOLUX_GL (TexParameteri)
    HARMOLUX_GL (TexParameterfv) HARMOLUX_GL (PixelStorei) HARMOLUX_GL (ActiveTexture) HARMOLUX_GL (GenFramebuffers)
    HARMOLUX_GL (DeleteFramebuffers) HARMOLUX_GL (BindFramebuffer) HARMOLUX_GL (FramebufferTexture2D)
    HARMOLUX_GL (CheckFramebufferStatus) HARMOLUX_GL (Viewport) HARMOLUX_GL (ClearColor) HARMOLUX_GL (Clear)
    HARMOLUX_GL (Enable) HARMOLUX_GL (Disable) HARMOLUX_GL (BlendFunc) HARMOLUX_GL (ReadPixels)
    HARMOLUX_GL (CreateShader) HARMOLUX_GL (ShaderSource) HARMOLUX_GL (CompileShader) HARMOLUX_GL (GetShaderiv)
    HARMOLUX_GL (GetShaderInfoLog) HARMOLUX_GL (DeleteShader) HARMOLUX_GL (CreateProgram) HARMOLUX_GL (AttachShader)
    HARMOLUX_GL (BindAttribLocation) HARMOLUX_GL (LinkProgram) HARMOLUX_GL (GetProgramiv) HARMOLUX_GL (GetProgramInfoLog)
    HARMOLUX_GL (DeleteProgram) HARMOLUX_GL (UseProgram) HARMOLUX_GL (GetUniformLocation) HARMOLUX_GL (Uniform1i)
    HARMOLUX_GL (Uniform1f) HARMOLUX_GL (Uniform2f) HARMOLUX_GL (Uniform3f) HARMOLUX_GL (Uniform4f)
    HARMOLUX_GL (GenVertexArrays) HARMOLUX_GL (DeleteVertexArrays) HARMOLUX_GL (BindVertexArray) HARMOLUX_GL (GenBuffers)
    HARMOLUX_GL (DeleteBuffers) HARMOLUX_GL (BindBuffer) HARMOLUX_GL (BufferData) HARMOLUX_GL (VertexAttribPointer)
    HARMOLUX_GL (EnableVertexAttribArray) HARMOLUX_GL (DrawArrays)
#undef HARMOLUX_GL
    lookUpGl (gl.GetGraphicsResetStatus, "glGetGraphicsResetStatus");
    return ok;
}
} // namespace

GlContext::GlContext() = default;

GlContext::~GlContext()
{
    close();
}

bool GlContext::open()
{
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
                 && lookUpEgl (library, e.QueryString, "eglQueryString") && lookUpEgl (library, e.GetError, "eglGetError");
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
    if (d == EGL_NO_DISPLAY || e.Initialize (d, &major, &minor) != EGL_TRUE)
    {
        reason = "EGL could not open a surfaceless display";
        close();
        return false;
    }
    display = d;
    if (e.BindAPI (EGL_OPENGL_API) != EGL_TRUE)
    {
        reason = "EGL offers no desktop OpenGL";
        close();
        return false;
    }
    const EGLint attributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE };
    EGLContext c = e.CreateContext (d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (c == EGL_NO_CONTEXT)
    {
        reason = "EGL could not create an OpenGL 3.3 core context (EGL error 0x"
                 + juce::String::toHexString ((int) e.GetError()) + ")";
        close();
        return false;
    }
    context = c;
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
    return true;
}

bool GlContext::makeCurrent()
{
    if (context == nullptr)
        return false;
    auto& e = egl();
    if (e.GetCurrentContext() == context)
        return true;
    return e.MakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

bool GlContext::isSoftwareRenderer() const
{
    const auto r = rendererText.toLowerCase();
    return r.contains ("llvmpipe") || r.contains ("softpipe") || r.contains ("swrast") || r.contains ("software");
}

void GlContext::close()
{
    auto& e = egl();
    if (context != nullptr)
    {
        if (e.GetCurrentContext() == context)
            e.MakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        e.DestroyContext (display, context);
        context = nullptr;
    }
    // The display is left initialised: EGL shares one per platform in the process, and
    // terminating it would pull it from under another user of the same library.
    display = nullptr;
    gl = {};
    // The library stays loaded: Mesa's drivers register exit handlers.
}
