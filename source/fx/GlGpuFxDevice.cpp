/*
 * Draws sprites, meters, dots and path glows with OpenGL and reads each finished picture back into
 * a JUCE image. initialise() builds Resources, which own the context and the thread it is current
 * on; the ensure calls and setSprites() supply textures and quads. A draw pass runs as one job
 * through runPass(): it binds scratch targets, draws, blurs in two directions where there is a
 * glow, composites and ends in readBack(). A context reset discards all of Resources, so textures
 * and sprites must be supplied again after the next initialise().
 */
#include "fx/GlGpuFxDevice.h"

#include "engine/Log.h"
#include "fx/GlContext.h"
#include "fx/GlDeviceThread.h"
#include "fx/GlShaders.h"
#include "fx/GpuTextures.h"

#include <cmath>
#include <cstring>
#include <atomic>
#include <map>
#include <string>
#include <utility>

namespace
{
// Blurs reach three sigmas; wider kernels than this are cut (the glows never ask for one).
constexpr int maxBlurRadius = 256;
// Two for the position, two for the texture coordinate, four for the colour. The offsets in
// build() and the writes in drawSpriteRange() must change with it.
constexpr int floatsPerVertex = 8;

// GL objects alive in every device's context, and textures made, for the tests.
std::atomic<int> glObjectsAlive { 0 };
// Only grows, while glObjectsAlive falls again with each deletion, so a test can tell reuse from
// making and freeing.
std::atomic<int> glTexturesMade { 0 };

} // namespace

//==============================================================================
// Everything that lives in the context: destroyed with it, all at once.
struct GlGpuFxDevice::Resources
{
    struct Program
    {
        GLuint name = 0;
        std::map<std::string, GLint> uniforms;

        // A name that compile() did not record gives -1. The glUniform calls ignore location -1,
        // so a uniform the program lacks is skipped without a GL error.
        GLint operator[] (const char* uniform) const
        {
            const auto found = uniforms.find (uniform);
            return found != uniforms.end() ? found->second : -1;
        }
    };

    // Declared first, so it goes last: everything below is made and let go on it.
    GlDeviceThread thread;
    GlContext context;
    Program sprite, blur, glow, mix;
    GLuint emptyVertexArray = 0, spriteVertexArray = 0, spriteBuffer = 0;
    GLuint shapeAtlas = 0, edgeRamp = 0;
    size_t spriteBufferBytes = 0;
    // The bitmaps' names still alive (texture, framebuffer), let go with the context.
    std::map<GLuint, GLuint> bitmapNames;
    bool resetForTesting = false;

    const GlApi& gl() const noexcept { return context.api(); }

    // Deleting needs the context current, so it is handed to the device thread. The caller waits
    // for it, and only then are the members destroyed.
    ~Resources()
    {
        thread.call ([this] { release(); });
    }

    /** Deletes every name made in the context and closes it (on the device thread). A context
        lost in a reset takes the deletes as no-ops; the names go with it all the same. */
    void release()
    {
        // initialise() releases after a failed build and the destructor releases again; the second
        // call ends here.
        if (! context.isOpen())
            return;
        const auto& g = gl();
        for (auto* p : { &sprite, &blur, &glow, &mix })
            if (p->name != 0)
            {
                g.DeleteProgram (p->name);
                p->name = 0;
                --glObjectsAlive;
            }
        for (auto* name : { &emptyVertexArray, &spriteVertexArray })
            if (*name != 0)
            {
                g.DeleteVertexArrays (1, name);
                *name = 0;
                --glObjectsAlive;
            }
        if (spriteBuffer != 0)
        {
            g.DeleteBuffers (1, &spriteBuffer);
            spriteBuffer = 0;
            --glObjectsAlive;
        }
        for (auto* texture : { &shapeAtlas, &edgeRamp })
            if (*texture != 0)
            {
                g.DeleteTextures (1, texture);
                *texture = 0;
                --glObjectsAlive;
            }
        // deleteBitmap() erases the entry it is given, so the loop ends. A GlBitmap destroyed
        // later finds no entry, or no owner, and deletes nothing twice.
        while (! bitmapNames.empty())
            deleteBitmap (bitmapNames.begin()->first);
        context.close();
    }

    void deleteBitmap (GLuint texture)
    {
        // The map decides whether a texture is still alive. A name that is not in it, such as 0 or
        // one already let go, is ignored.
        const auto found = bitmapNames.find (texture);
        if (found == bitmapNames.end())
            return;
        const auto& g = gl();
        if (found->second != 0)
        {
            g.DeleteFramebuffers (1, &found->second);
            --glObjectsAlive;
        }
        g.DeleteTextures (1, &texture);
        --glObjectsAlive;
        bitmapNames.erase (found);
    }

    /** Whether the context was reset since the last question (it cannot be used again). */
    bool wasReset()
    {
        if (resetForTesting)
        {
            resetForTesting = false;
            return true;
        }
        const auto& g = gl();
        // The pointer is tested as well, since reportsResets() can be true without the function
        // having been found.
        return context.reportsResets() && g.GetGraphicsResetStatus != nullptr && g.GetGraphicsResetStatus() != GL_NO_ERROR;
    }

    /** A texture of w x h premultiplied pixels (none: uninitialised), linear, transparent
        outside. */
    GLuint makeTexture (int w, int h, const juce::uint32* pixels, int pitchBytes)
    {
        const auto& g = gl();
        GLuint texture = 0;
        g.GenTextures (1, &texture);
        ++glObjectsAlive;
        ++glTexturesMade;
        g.BindTexture (GL_TEXTURE_2D, texture);
        // The default minifying filter expects mipmaps, and without them the texture would count
        // as incomplete. Linear filtering needs just the one level made here.
        g.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        g.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        g.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        g.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        const float transparent[] = { 0, 0, 0, 0 };
        g.TexParameterfv (GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, transparent);
        g.PixelStorei (GL_UNPACK_ALIGNMENT, 4);
        // GL counts the row length in pixels: a pitch of 1024 bytes is 256 pixels of 4 bytes. It
        // goes back to 0 after the upload because the setting belongs to the context and would
        // skew later uploads.
        g.PixelStorei (GL_UNPACK_ROW_LENGTH, pixels != nullptr ? pitchBytes / 4 : 0);
        // GL_BGRA bytes match a 0xAARRGGBB word on a little-endian machine, so the pixels go up
        // without swapping.
        g.TexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        g.PixelStorei (GL_UNPACK_ROW_LENGTH, 0);
        return texture;
    }

    /** A framebuffer drawing into the texture, or 0 when it is incomplete. */
    GLuint makeFramebuffer (GLuint texture)
    {
        const auto& g = gl();
        GLuint framebuffer = 0;
        g.GenFramebuffers (1, &framebuffer);
        ++glObjectsAlive;
        // A complete framebuffer stays bound on return, so drawing code has to bind its own target
        // afterwards, as bindTarget() does.
        g.BindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        g.FramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        if (g.CheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            g.DeleteFramebuffers (1, &framebuffer);
            --glObjectsAlive;
            framebuffer = 0;
        }
        return framebuffer;
    }

    // Compiles both stages, links them and records the uniform locations. On failure error holds
    // the driver's log, cut to 511 characters. A program that failed to link keeps its name, which
    // release() deletes.
    bool compile (Program& program, const char* vertexSource, const char* fragmentSource,
                  std::initializer_list<const char*> uniformNames, juce::String& error)
    {
        const auto& g = gl();
        auto stage = [&g, &error] (GLenum kind, const char* source) -> GLuint
        {
            const GLuint shader = g.CreateShader (kind);
            g.ShaderSource (shader, 1, &source, nullptr);
            g.CompileShader (shader);
            GLint ok = 0;
            g.GetShaderiv (shader, GL_COMPILE_STATUS, &ok);
            if (ok == 0)
            {
                char log[512] = {};
                g.GetShaderInfoLog (shader, sizeof (log) - 1, nullptr, log);
                error = juce::String (log).trim();
                g.DeleteShader (shader);
                return 0;
            }
            return shader;
        };
        const GLuint vertex = stage (GL_VERTEX_SHADER, vertexSource);
        // Skipped when the vertex stage failed, so error keeps the log of the first failure.
        const GLuint fragment = vertex != 0 ? stage (GL_FRAGMENT_SHADER, fragmentSource) : 0;
        if (fragment == 0)
        {
            if (vertex != 0)
                g.DeleteShader (vertex);
            return false;
        }
        program.name = g.CreateProgram();
        ++glObjectsAlive;
        g.AttachShader (program.name, vertex);
        g.AttachShader (program.name, fragment);
        g.LinkProgram (program.name);
        // Deleting an attached shader only marks it; it lives until the program holding it is
        // deleted.
        g.DeleteShader (vertex);
        g.DeleteShader (fragment);
        GLint linked = 0;
        g.GetProgramiv (program.name, GL_LINK_STATUS, &linked);
        if (linked == 0)
        {
            char log[512] = {};
            g.GetProgramInfoLog (program.name, sizeof (log) - 1, nullptr, log);
            error = juce::String (log).trim();
            return false;
        }
        for (const auto* uniform : uniformNames)
            program.uniforms[uniform] = g.GetUniformLocation (program.name, uniform);
        return true;
    }

    // The first program that fails ends the build, and whatever was made until then is left for
    // release(). A GL error at the very end also gives false, with error left empty.
    bool build (juce::String& error)
    {
        if (! compile (sprite, glsl::spriteVertex, glsl::spriteFragment, { "viewSize", "atlas" }, error)
            || ! compile (blur, glsl::fullScreenVertex, glsl::blurFragment, { "source", "stepX", "stepY", "radius", "sigma", "validSize" }, error)
            || ! compile (glow, glsl::fullScreenVertex, glsl::glowCompositeFragment,
                          { "layer0", "layer1", "layer2", "alphas", "colourTint", "tint", "useColourImage", "colourImage",
                            "colourScale", "useMask", "mask" },
                          error)
            || ! compile (mix, glsl::fullScreenVertex, glsl::mixFragment, { "first", "second", "firstWeight", "secondWeight" }, error))
            return false;

        const auto& g = gl();
        // The core profile does not draw without a vertex array bound, so the full-screen steps
        // bind this empty one although they read no attributes.
        g.GenVertexArrays (1, &emptyVertexArray);
        g.GenVertexArrays (1, &spriteVertexArray);
        g.GenBuffers (1, &spriteBuffer);
        glObjectsAlive += 3;
        g.BindVertexArray (spriteVertexArray);
        g.BindBuffer (GL_ARRAY_BUFFER, spriteBuffer);
        const auto stride = (GLsizei) (floatsPerVertex * sizeof (float));
        // Each call records the buffer bound at that moment in the vertex array. With a stride of
        // 32 bytes the position starts at 0, the texture coordinate at 8 and the colour at 16.
        g.VertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        g.VertexAttribPointer (1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*> (2 * sizeof (float)));
        g.VertexAttribPointer (2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*> (4 * sizeof (float)));
        for (GLuint i = 0; i < 3; ++i)
            g.EnableVertexAttribArray (i);
        g.BindVertexArray (0);
        return g.GetError() == GL_NO_ERROR;
    }
};

//==============================================================================
// A texture of the device, with its framebuffer when it is a render target.
class GlBitmap final : public GpuFxBitmap
{
public:
    GlBitmap (std::weak_ptr<GlGpuFxDevice::Resources> ownerIn, GLuint textureIn, GLuint framebufferIn, int w, int h)
        : owner (std::move (ownerIn)), texture (textureIn), framebuffer (framebufferIn), width (w), height (h)
    {
    }

    ~GlBitmap() override
    {
        // After the context is gone its names are gone with it.
        if (auto r = owner.lock())
            r->thread.call ([&r, this] { r->deleteBitmap (texture); });
    }

    // Weak, so a bitmap that a batch still holds does not keep a dropped context alive.
    std::weak_ptr<GlGpuFxDevice::Resources> owner;
    GLuint texture = 0, framebuffer = 0;
    int width = 0, height = 0;
};

namespace
{
// Null in gives null out, and so does a bitmap of another GpuFxBitmap type; callers treat both as
// missing.
const GlBitmap* glBitmap (const GpuFxBitmap* bitmap)
{
    return dynamic_cast<const GlBitmap*> (bitmap);
}
} // namespace

// Render targets for the steps of a pass: the pass's output, a half-blurred image and the three
// blurred layers. One set for every pass, grown to the largest pass in rounded steps; a pass
// draws into its top-left part, so passes of changing sizes (a particle region that moves) make
// no new textures once the set is large enough.
struct GlGpuFxDevice::Scratch
{
    int width = 0, height = 0;
    std::shared_ptr<GlBitmap> output, half, layers[3];
};

//==============================================================================
GlGpuFxDevice::GlGpuFxDevice()
{
    // Just the exact value 1 allows a software renderer; an unset variable or other text leaves it
    // refused.
    softwareAllowed = juce::SystemStats::getEnvironmentVariable ("HARMOLUX_GPUFX", {}) == "1";
}

GlGpuFxDevice::~GlGpuFxDevice()
{
    dropResources();
}

// Returns 1 when the existing device is kept, 2 when a new one was built and 0 when there is none
// to draw with. A failed attempt sets unavailable, and later calls then return 0 without trying
// the survey or the driver again.
int GlGpuFxDevice::initialise()
{
    if (resources != nullptr)
    {
        bool reset = false;
        resources->thread.call ([this, &reset] { reset = resources->wasReset(); });
        if (! reset)
            return 1;
        dropResources();
        // Found before a pass: rebuilt now and the pass goes on, unless the rebuilt device has
        // not drawn a pass since its own reset (then the drawer switches the effects off).
        if (! countReset())
            return 0;
        forgetReset();
        logMessage ("GpuFx: the OpenGL context was reset; building it again");
    }
    if (unavailable)
        return 0;

    // Without a GPU the only renderer is a software one: refused from EGL's device list, before
    // any display or driver is opened, so refusing leaves nothing loaded or running.
    if (! softwareAllowed && GlContext::survey() == GlDevices::softwareOnly)
    {
        unavailable = true;
        logOnce ("GpuFx: EGL lists no GPU, so the only OpenGL renderer here is a software rasteriser (Mesa's llvmpipe), "
                 "slower than the CPU effects; effects are drawn on the CPU (HARMOLUX_GPUFX=1 uses it anyway)");
        return 0;
    }

    auto built = std::make_shared<Resources>();
    juce::String failure;
    // The context is current on the thread that opened it, so opening and building happen in a
    // job. The failure text doubles as the result: empty means built.
    built->thread.call ([this, &built, &failure]
    {
        auto& context = built->context;
        if (! context.open())
        {
            failure = "GpuFx: no OpenGL device (" + context.failureReason() + "); effects are drawn on the CPU";
            return;
        }
        const auto renderer = context.renderer() + " (OpenGL " + context.version() + ")";
        juce::String error;
        if (context.isSoftwareRenderer() && ! softwareAllowed)
            failure = "GpuFx: " + renderer + " is a software rasteriser, slower than the CPU effects; "
                      "effects are drawn on the CPU (HARMOLUX_GPUFX=1 uses it anyway)";
        else if (! built->build (error))
            failure = "GpuFx: the OpenGL programs could not be built on " + renderer + ": " + error;
        if (failure.isNotEmpty())
            built->release(); // the driver's threads end and its screen goes now, not at exit
    });
    if (failure.isNotEmpty())
    {
        unavailable = true;
        logOnce (failure);
        return 0;
    }
    // Stored only after a complete build, so resources that are not null mean an open context with
    // all four programs. gen goes up once for each context built.
    resources = std::move (built);
    ++gen;
    logOnce ("GpuFx: OpenGL effect device on " + resources->context.renderer() + " (OpenGL " + resources->context.version()
             + ")");
    return 2;
}

// One flag serves success and failure alike, so only the first text sent here is logged; a rebuild
// after a reset does not name the renderer again.
void GlGpuFxDevice::logOnce (const juce::String& text)
{
    if (loggedRenderer)
        return;
    loggedRenderer = true;
    logMessage (text);
}

bool GlGpuFxDevice::hasSpriteBatch() const
{
    return resources != nullptr;
}

// Call it from outside the device thread: destroying the resources joins that thread, and a thread
// cannot join itself. The sprite list goes too, so setSprites() has to run again before the next
// pass.
void GlGpuFxDevice::dropResources()
{
    // The bitmaps the batches still hold lose their owner here and their names go with the
    // context; the device thread ends with the resources.
    scratch.reset();
    resources.reset();
    sprites.clear();
    sprites.shrink_to_fit();
    vertices = {};
    pathCoverage = {};
}

// The next wasReset() consumes the flag, be it in initialise() or at the end of a pass, and the
// device then takes the same path as after a real reset.
void GlGpuFxDevice::simulateContextResetForTesting()
{
    if (resources != nullptr)
        resources->resetForTesting = true;
}

int GlGpuFxDevice::glObjectsAliveForTesting()
{
    return glObjectsAlive.load();
}

int GlGpuFxDevice::texturesMadeForTesting()
{
    return glTexturesMade.load();
}

// Builds the atlas on the first call and keeps its name until the resources are dropped.
// drawSpritePass() refuses to draw without it, so this must run once for each new context.
bool GlGpuFxDevice::ensureShapeAtlas()
{
    if (resources == nullptr)
        return false;
    bool ok = false;
    resources->thread.call ([this, &ok]
    {
        if (resources->shapeAtlas == 0)
        {
            const auto coverage = buildSpriteAtlas();
            std::vector<juce::uint32> pixels (coverage.size());
            for (size_t i = 0; i < coverage.size(); ++i)
                pixels[i] = greyPixel (coverage[i]);
            resources->shapeAtlas = resources->makeTexture (spriteAtlasWidth, spriteAtlasHeight, pixels.data(), 4 * spriteAtlasWidth);
        }
        ok = resources->shapeAtlas != 0 && resources->gl().GetError() == GL_NO_ERROR;
    });
    return ok;
}

// Works like ensureShapeAtlas(), for the texture that drawMeterPass() requires. The ramp comes in
// four-byte pixels already and needs no widening.
bool GlGpuFxDevice::ensureEdgeRamp()
{
    if (resources == nullptr)
        return false;
    bool ok = false;
    resources->thread.call ([this, &ok]
    {
        if (resources->edgeRamp == 0)
        {
            const auto ramp = buildEdgeRamp();
            resources->edgeRamp = resources->makeTexture (edgeRampWidth, edgeRampHeight, ramp.data(), 4 * edgeRampWidth);
        }
        ok = resources->edgeRamp != 0 && resources->gl().GetError() == GL_NO_ERROR;
    });
    return ok;
}

// Null pixels ask for a render target: an uninitialised texture with a framebuffer. With pixels
// the texture can only be sampled and its framebuffer is 0. The result is null without resources,
// for a side below 1 or on a GL error.
std::shared_ptr<GpuFxBitmap> GlGpuFxDevice::createBitmap (int width, int height, const juce::uint32* pixels, int pitchBytes)
{
    if (resources == nullptr || width < 1 || height < 1)
        return {};
    std::shared_ptr<GlBitmap> bitmap;
    resources->thread.call ([&]
    {
        auto& r = *resources;
        const GLuint texture = r.makeTexture (width, height, pixels, pitchBytes);
        const GLuint framebuffer = pixels == nullptr ? r.makeFramebuffer (texture) : 0;
        // Entered in the map before the checks below, so resetting the bitmap on failure finds the
        // entry and deletes both names.
        if (texture != 0)
            r.bitmapNames[texture] = framebuffer;
        bitmap = std::make_shared<GlBitmap> (resources, texture, framebuffer, width, height);
        if (texture == 0 || (pixels == nullptr && framebuffer == 0) || r.gl().GetError() != GL_NO_ERROR)
            bitmap.reset();
    });
    return bitmap;
}

// All four arrays must hold count entries. The list persists between passes, which pick ranges
// from it by index, so the order given here decides which sprite is drawn in which step.
bool GlGpuFxDevice::setSprites (int count, const GpuRectF* destinations, const GpuRectU* sources,
                                const GpuColourF* colours, const GpuMatrix* transforms)
{
    if (resources == nullptr)
        return false;
    // The first entries are replaced, the rest appended; sprites beyond the count stay.
    if (sprites.size() < (size_t) count)
        sprites.resize ((size_t) count);
    for (int i = 0; i < count; ++i)
        sprites[(size_t) i] = { destinations[i], sources[i], colours[i], transforms[i] };
    return true;
}

bool GlGpuFxDevice::copyToTarget (juce::Image& target, int x, int y, int width, int height, const juce::uint32* pixels,
                                  int pitchBytes)
{
    // The device's target images are ordinary images read back from the framebuffers, so a copy
    // into one is a copy in memory.
    if (resources == nullptr || ! target.isValid() || ! target.getBounds().contains (juce::Rectangle<int> (x, y, width, height)))
        return false;
    // This covers just the region, so its row 0 is row y of the image. Each row copies width times
    // 4 bytes, so the target needs four-byte pixels: with width 10 and pitch 64, 40 bytes are
    // copied and the source moves on by 64.
    juce::Image::BitmapData out (target, x, y, width, height, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < height; ++row)
        std::memcpy (out.getLinePointer (row), reinterpret_cast<const char*> (pixels) + (size_t) row * (size_t) pitchBytes,
                     (size_t) width * 4);
    return true;
}

juce::StringArray GlGpuFxDevice::adapterDescriptions() const
{
    if (resources == nullptr)
        return {};
    return { resources->context.renderer() + " *" };
}

//==============================================================================
GlGpuFxDevice::Scratch* GlGpuFxDevice::scratchFor (int width, int height)
{
    // The set is kept while both sides are large enough. When making one fails the result is null
    // and no set is stored, so the next pass tries again.
    if (scratch != nullptr && scratch->width >= width && scratch->height >= height)
        return scratch.get();

    auto grown = std::make_unique<Scratch>();
    // Each side starts from the larger of the request and the old set. Before rounding, a 500 x
    // 200 set asked for 300 x 400 becomes 500 x 400, so passes that alternate between the two
    // shapes stop making textures.
    grown->width = roundedGpuTargetSide (juce::jmax (width, scratch != nullptr ? scratch->width : 0));
    grown->height = roundedGpuTargetSide (juce::jmax (height, scratch != nullptr ? scratch->height : 0));
    scratch.reset(); // the old set goes before the new one is made
    // The passes call this on the device thread, so createBitmap() runs its job in place. The cast
    // holds because createBitmap() of this class makes GlBitmaps.
    auto target = [this, &grown]
    { return std::static_pointer_cast<GlBitmap> (createBitmap (grown->width, grown->height, nullptr, 0)); };
    grown->output = target();
    grown->half = target();
    for (auto& layer : grown->layers)
        layer = target();
    if (grown->output == nullptr || grown->half == nullptr || grown->layers[0] == nullptr || grown->layers[1] == nullptr
        || grown->layers[2] == nullptr)
        return nullptr;
    scratch = std::move (grown);
    return scratch.get();
}

// Runs a pass as a single job, so no other job's GL calls fall in between, and rules out null
// resources so the pass may use them. True means that the pass succeeded, GL reported no error and
// the context was not reset.
bool GlGpuFxDevice::runPass (const std::function<bool()>& pass)
{
    if (resources == nullptr)
        return false;
    forgetReset();
    bool ok = false, reset = false;
    resources->thread.call ([&]
    {
        const auto& g = resources->gl();
        // GL holds an error until it is read, so old ones are drained first and the check after
        // the pass speaks for this pass alone.
        while (g.GetError() != GL_NO_ERROR) {}
        // 0x7fff is no texture target, so the bind raises a GL error and the pass comes out as
        // failed. The flag is cleared first, so one pass is hit.
        if (injectError)
        {
            injectError = false;
            g.BindTexture (0x7fff, 0);
        }
        g.Disable (GL_DEPTH_TEST);
        ok = pass();
        // A pass leaves the scissor test on and a target bound. Both are undone here, even when it
        // returned early, so they do not carry over into the next job.
        g.Disable (GL_SCISSOR_TEST);
        g.BindFramebuffer (GL_FRAMEBUFFER, 0);
        if (g.GetError() != GL_NO_ERROR)
            ok = false;
        // Asked after the read-back, so a reset during the pass is noticed before its picture is
        // used. When wasReset() is true the test flag is not read and stays set for a later pass.
        reset = resources->wasReset() || std::exchange (resetInNextPassForTesting, false);
    });
    // A reset overrules ok, even if the pass reported success. It is handled after the job has
    // returned because dropResources() ends the thread the job ran on.
    if (reset)
    {
        // A reset context cannot be used again: everything made in it goes now, and the next
        // pass builds it again. This frame's picture may be garbage: the drawer draws it on the
        // CPU (and keeps the effects on, see takeResetToRebuild).
        dropResources();
        if (countReset())
            logMessage ("GpuFx: the OpenGL context was reset during a drawing; that frame is drawn on the CPU and the "
                        "device is built again");
        return false;
    }
    if (ok)
        countDrawnPass();
    return ok;
}

// Has to come before a pass draws: passWidth and passHeight set here size the blurs, the glow and
// the read-back. glClear ignores the viewport and obeys the scissor rectangle, so the scissor is
// what limits the clears.
void GlGpuFxDevice::startRegion (int width, int height)
{
    const auto& g = resources->gl();
    passWidth = width;
    passHeight = height;
    // Every step draws into the region's part of the larger targets only.
    g.Enable (GL_SCISSOR_TEST);
    g.Scissor (0, 0, width, height);
}

// The image must be ARGB and exactly the size of the pass; otherwise the pass fails, although its
// drawing is done by then.
bool GlGpuFxDevice::readBack (juce::Image& target, unsigned int framebuffer)
{
    const auto& g = resources->gl();
    if (! target.isValid() || target.getWidth() != passWidth || target.getHeight() != passHeight
        || target.getFormat() != juce::Image::ARGB)
        return false;
    juce::Image::BitmapData out (target, juce::Image::BitmapData::writeOnly);
    g.BindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    g.PixelStorei (GL_PACK_ALIGNMENT, 4);
    g.PixelStorei (GL_PACK_ROW_LENGTH, out.lineStride / out.pixelStride);
    // Framebuffer row 0 goes to the first line of the image without a flip, so the steps before
    // must have put the top of the picture at row 0.
    g.ReadPixels (0, 0, passWidth, passHeight, GL_BGRA, GL_UNSIGNED_BYTE, out.data);
    g.PixelStorei (GL_PACK_ROW_LENGTH, 0);
    return true;
}

namespace
{
// With clear the region becomes transparent. Without it the earlier contents stay, which is how a
// pass stacks a glow and its bodies in one target.
void bindTarget (const GlApi& g, GLuint framebuffer, int width, int height, bool clear)
{
    g.BindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    g.Viewport (0, 0, width, height);
    if (clear)
    {
        g.ClearColor (0, 0, 0, 0);
        g.Clear (GL_COLOR_BUFFER_BIT);
    }
}

// The uniform is set on the program in use, so glUseProgram must come first. The unit stays active
// on return; steps that go past unit 0 switch back at their end.
void bindTexture (const GlApi& g, int unit, GLuint texture, GLint uniform)
{
    g.ActiveTexture ((GLenum) (GL_TEXTURE0 + unit));
    g.BindTexture (GL_TEXTURE_2D, texture);
    g.Uniform1i (uniform, unit);
}

// Premultiplied source-over.
void blendOver (const GlApi& g)
{
    g.Enable (GL_BLEND);
    // A source with red 0.5 and alpha 0.5 over red 0.2 gives 0.5 + 0.2 * (1 - 0.5) = 0.6; the
    // source is not scaled again because its alpha is already in its colour.
    g.BlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
} // namespace

// Draws a range of the sprite list as two triangles each, into the framebuffer that is bound and
// with the blending the caller has set. The texture size turns texel rectangles into coordinates
// from 0 to 1: a left edge of 32 in a texture 128 wide gives 0.25.
void GlGpuFxDevice::drawSpriteRange (unsigned int texture, int textureWidth, int textureHeight, int first, int count,
                                     int width, int height)
{
    auto& r = *resources;
    const auto& g = r.gl();
    // A range beyond the list is cut, not refused: with 10 sprites, first 8 and count 5 draw
    // sprites 8 and 9.
    first = juce::jlimit (0, (int) sprites.size(), first);
    count = juce::jlimit (0, (int) sprites.size() - first, count);
    if (count == 0)
        return;

    // Six vertices of 8 floats make 48 floats a sprite. corner() writes through v and moves it on
    // by 8, so its six calls for each sprite fill the vector exactly.
    vertices.resize ((size_t) count * 6 * floatsPerVertex);
    float* v = vertices.data();
    const float tw = (float) textureWidth, th = (float) textureHeight;
    for (int i = first; i < first + count; ++i)
    {
        const auto& s = sprites[(size_t) i];
        const auto& m = s.transform;
        const auto& d = s.destination;
        // The colour multiplies the premultiplied texel, so it is premultiplied too.
        const float c[4] = { s.colour.r * s.colour.a, s.colour.g * s.colour.a, s.colour.b * s.colour.a, s.colour.a };
        const float u0 = (float) s.source.left / tw, u1 = (float) s.source.right / tw;
        const float v0 = (float) s.source.top / th, v1 = (float) s.source.bottom / th;
        auto corner = [&] (float x, float y, float u, float t)
        {
            // Points are row vectors: m21 feeds y into x, and dx and dy are the translation. A
            // pure shift by (10, 5) takes the corner (2, 3) to (12, 8).
            v[0] = m.m11 * x + m.m21 * y + m.dx;
            v[1] = m.m12 * x + m.m22 * y + m.dy;
            v[2] = u;
            v[3] = t;
            std::memcpy (v + 4, c, sizeof (c));
            v += floatsPerVertex;
        };
        corner (d.left, d.top, u0, v0);
        corner (d.right, d.top, u1, v0);
        corner (d.left, d.bottom, u0, v1);
        corner (d.right, d.top, u1, v0);
        corner (d.right, d.bottom, u1, v1);
        corner (d.left, d.bottom, u0, v1);
    }

    g.UseProgram (r.sprite.name);
    g.Uniform2f (r.sprite["viewSize"], (float) width, (float) height);
    bindTexture (g, 0, texture, r.sprite["atlas"]);
    g.BindVertexArray (r.spriteVertexArray);
    g.BindBuffer (GL_ARRAY_BUFFER, r.spriteBuffer);
    const auto bytes = vertices.size() * sizeof (float);
    if (bytes > r.spriteBufferBytes)
    {
        g.BufferData (GL_ARRAY_BUFFER, (GLsizeiptr) bytes, vertices.data(), GL_STREAM_DRAW);
        r.spriteBufferBytes = bytes;
    }
    else
    {
        // Orphan the old storage so the driver need not wait for the last draw.
        g.BufferData (GL_ARRAY_BUFFER, (GLsizeiptr) r.spriteBufferBytes, nullptr, GL_STREAM_DRAW);
        g.BufferData (GL_ARRAY_BUFFER, (GLsizeiptr) bytes, vertices.data(), GL_STREAM_DRAW);
    }
    g.DrawArrays (GL_TRIANGLES, 0, count * 6);
    g.BindVertexArray (0);
}

// Blurs along x into the half image, then along y into the destination, so the work grows with the
// radius and not with its square. Neither source nor destination may be the half image, as GL
// leaves reading a texture while drawing into it undefined.
void GlGpuFxDevice::blur (unsigned int source, unsigned int destinationFramebuffer, Scratch& set, float sigma)
{
    auto& r = *resources;
    const auto& g = r.gl();
    // Sigma 2.5 gives ceil (7.5) = 8, and sigma 100 gives 300, cut to 256. Zero or less gives
    // radius 0, while the sigma uniform is held at 0.001 or more.
    const int radius = sigma > 0.0f ? juce::jmin (maxBlurRadius, (int) std::ceil (3.0f * sigma)) : 0;
    // With blending off each step overwrites the region, which is why neither target is cleared
    // first.
    g.Disable (GL_BLEND);
    g.UseProgram (r.blur.name);
    g.BindVertexArray (r.emptyVertexArray);
    g.Uniform1i (r.blur["radius"], radius);
    g.Uniform1f (r.blur["sigma"], juce::jmax (sigma, 1.0e-3f));
    // The scratch textures are larger than the region and can hold older pixels beyond it, so the
    // shader is told where the valid ones end.
    g.Uniform2i (r.blur["validSize"], passWidth, passHeight);

    bindTarget (g, set.half->framebuffer, passWidth, passHeight, false);
    g.Uniform1i (r.blur["stepX"], 1);
    g.Uniform1i (r.blur["stepY"], 0);
    bindTexture (g, 0, source, r.blur["source"]);
    g.DrawArrays (GL_TRIANGLE_STRIP, 0, 4);

    bindTarget (g, destinationFramebuffer, passWidth, passHeight, false);
    g.Uniform1i (r.blur["stepX"], 0);
    g.Uniform1i (r.blur["stepY"], 1);
    bindTexture (g, 0, set.half->texture, r.blur["source"]);
    g.DrawArrays (GL_TRIANGLE_STRIP, 0, 4);
}

// Blurs the source once into each of the three layers, then composites them with the glow program.
// The output is not cleared here, so the caller does it. A null tint counts as white, and a null
// colour image or mask is switched off by its use flag.
void GlGpuFxDevice::drawLayerGlow (Scratch& set, unsigned int source, const float alphas[3], const float sigmas[3],
                                   bool colourTint, const float* tint, GpuFxBitmap* colourImage, float colourScale,
                                   GpuFxBitmap* mask)
{
    auto& r = *resources;
    const auto& g = r.gl();
    for (int i = 0; i < 3; ++i)
        blur (source, set.layers[i]->framebuffer, set, sigmas[i]);

    // Into the output, source-over what is there.
    bindTarget (g, set.output->framebuffer, passWidth, passHeight, false);
    // blur() left blending off, so it has to be set again here.
    blendOver (g);
    g.UseProgram (r.glow.name);
    g.BindVertexArray (r.emptyVertexArray);
    // The layers take units 0 to 2, the colour image 3 and the mask 4, one unit for each sampler.
    // An absent image still gets its unit, bound to texture 0.
    for (int i = 0; i < 3; ++i)
        bindTexture (g, i, set.layers[i]->texture, r.glow[("layer" + std::to_string (i)).c_str()]);
    g.Uniform3f (r.glow["alphas"], alphas[0], alphas[1], alphas[2]);
    g.Uniform1i (r.glow["colourTint"], colourTint ? 1 : 0);
    g.Uniform3f (r.glow["tint"], tint != nullptr ? tint[0] : 1.0f, tint != nullptr ? tint[1] : 1.0f, tint != nullptr ? tint[2] : 1.0f);
    const auto* colours = glBitmap (colourImage);
    g.Uniform1i (r.glow["useColourImage"], colours != nullptr ? 1 : 0);
    bindTexture (g, 3, colours != nullptr ? colours->texture : 0, r.glow["colourImage"]);
    g.Uniform1f (r.glow["colourScale"], juce::jmax (colourScale, 1.0f));
    const auto* edge = glBitmap (mask);
    g.Uniform1i (r.glow["useMask"], edge != nullptr ? 1 : 0);
    bindTexture (g, 4, edge != nullptr ? edge->texture : 0, r.glow["mask"]);
    g.DrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    // makeTexture() and the mask upload bind a texture without choosing a unit, so unit 0 is made
    // active again.
    g.ActiveTexture (GL_TEXTURE0);
}

// Draws two textures with their weights over the region of the bound target. Target and blending
// come from the caller: the dot pass lays the result over its glow, the sprite pass replaces the
// output with it.
void GlGpuFxDevice::drawMix (unsigned int first, float firstWeight, unsigned int second, float secondWeight)
{
    auto& r = *resources;
    const auto& g = r.gl();
    g.UseProgram (r.mix.name);
    g.BindVertexArray (r.emptyVertexArray);
    bindTexture (g, 0, first, r.mix["first"]);
    bindTexture (g, 1, second, r.mix["second"]);
    g.Uniform1f (r.mix["firstWeight"], firstWeight);
    g.Uniform1f (r.mix["secondWeight"], secondWeight);
    g.DrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    g.ActiveTexture (GL_TEXTURE0);
}

//==============================================================================
namespace
{
// A target may be larger than the pass, which uses its top-left part, but not smaller.
bool drawsInto (const GlBitmap* bitmap, int width, int height)
{
    return bitmap != nullptr && bitmap->framebuffer != 0 && bitmap->width >= width && bitmap->height >= height;
}
} // namespace

// Needs ensureEdgeRamp() and setSprites() beforehand. The list holds the glow quads first and the
// bodies right after: with glowCount 3 and bodyCount 5, sprites 0 to 2 feed the glow and 3 to 7
// are the bodies.
bool GlGpuFxDevice::drawMeterPass (const GpuMeterPass& pass)
{
    if (pass.target == nullptr)
        return false;
    const int w = pass.target->getWidth(), h = pass.target->getHeight();
    return runPass ([&]
    {
        // Called before anything is bound, because growing the set makes textures and framebuffers
        // and so changes the bindings.
        auto* s = scratchFor (w, h);
        const auto* glowTarget = glBitmap (pass.glowTarget);
        // A glow target that is given but cannot be drawn into fails the pass; it is not quietly
        // drawn without the glow.
        if (resources->edgeRamp == 0 || s == nullptr || (pass.glowTarget != nullptr && ! drawsInto (glowTarget, w, h)))
            return false;
        const auto& g = resources->gl();
        startRegion (w, h);
        if (glowTarget != nullptr)
        {
            bindTarget (g, glowTarget->framebuffer, w, h, true);
            blendOver (g);
            // The glow quads go into a target of their own, so the output receives their blurred
            // layers and not the sharp shapes.
            drawSpriteRange (resources->edgeRamp, edgeRampWidth, edgeRampHeight, 0, pass.glowCount, w, h);
            bindTarget (g, s->output->framebuffer, w, h, true);
            const float alphas[] = { pass.layers.alpha0, pass.layers.alpha1, pass.layers.alpha2 };
            const float sigmas[] = { pass.layers.sigma0, pass.layers.sigma1, pass.layers.sigma2 };
            drawLayerGlow (*s, glowTarget->texture, alphas, sigmas, false, nullptr, nullptr, 1.0f, pass.mask);
        }
        else
        {
            bindTarget (g, s->output->framebuffer, w, h, true);
        }
        // Not cleared, so the bodies land over the glow, or on the transparent output when there
        // is none.
        bindTarget (g, s->output->framebuffer, w, h, false);
        blendOver (g);
        drawSpriteRange (resources->edgeRamp, edgeRampWidth, edgeRampHeight, pass.glowCount, pass.bodyCount, w, h);
        return readBack (*pass.target, s->output->framebuffer);
    });
}

// The same dots are both the picture and the source of its glow, so they are drawn from the list
// once and, with a glow target, copied on top afterwards.
bool GlGpuFxDevice::drawDotPass (const GpuDotPass& pass)
{
    if (pass.target == nullptr)
        return false;
    const int w = pass.target->getWidth(), h = pass.target->getHeight();
    return runPass ([&]
    {
        auto* s = scratchFor (w, h);
        const auto* texture = glBitmap (pass.texture);
        const auto* glowTarget = glBitmap (pass.glowTarget);
        if (s == nullptr || texture == nullptr || (pass.glowTarget != nullptr && ! drawsInto (glowTarget, w, h)))
            return false;
        const auto& g = resources->gl();
        startRegion (w, h);
        const GLuint dotsInto = glowTarget != nullptr ? glowTarget->framebuffer : s->output->framebuffer;
        bindTarget (g, dotsInto, w, h, true);
        blendOver (g);
        drawSpriteRange (texture->texture, texture->width, texture->height, 0, pass.count, w, h);
        if (glowTarget != nullptr)
        {
            bindTarget (g, s->output->framebuffer, w, h, true);
            const float alphas[] = { pass.layers.alpha0, pass.layers.alpha1, pass.layers.alpha2 };
            const float sigmas[] = { pass.layers.sigma0, pass.layers.sigma1, pass.layers.sigma2 };
            drawLayerGlow (*s, glowTarget->texture, alphas, sigmas, false, nullptr, nullptr, 1.0f, pass.mask);
            // The dots themselves on top of their glow.
            bindTarget (g, s->output->framebuffer, w, h, false);
            blendOver (g);
            // The mix program serves as a plain copy here: the same texture on both units, with
            // weights 1 and 0.
            drawMix (glowTarget->texture, 1.0f, glowTarget->texture, 0.0f);
        }
        return readBack (*pass.target, s->output->framebuffer);
    });
}

// Needs ensureShapeAtlas() beforehand. glowSigma switches the glow, not the target: above 0 a
// missing or too small target fails the pass, and at 0 the target is ignored.
bool GlGpuFxDevice::drawSpritePass (const GpuSpritePass& pass)
{
    if (pass.target == nullptr)
        return false;
    const int w = pass.target->getWidth(), h = pass.target->getHeight();
    return runPass ([&]
    {
        auto* s = scratchFor (w, h);
        const auto* glowTarget = glBitmap (pass.glowTarget);
        const bool glowOn = pass.glowSigma > 0.0f && drawsInto (glowTarget, w, h);
        if (resources->shapeAtlas == 0 || s == nullptr || (pass.glowSigma > 0.0f && ! glowOn))
            return false;
        const auto& g = resources->gl();
        auto& r = *resources;
        startRegion (w, h);
        bindTarget (g, glowOn ? glowTarget->framebuffer : s->output->framebuffer, w, h, true);
        g.Enable (GL_BLEND);
        // The targets hold 8 bits a channel, so the sum stops at 1: three overlapping sprites of
        // 0.4 give 1.0, not 1.2.
        g.BlendFunc (GL_ONE, GL_ONE); // sprites add up
        drawSpriteRange (r.shapeAtlas, spriteAtlasWidth, spriteAtlasHeight, 0, pass.count, w, h);
        if (glowOn)
        {
            blur (glowTarget->texture, s->layers[0]->framebuffer, *s, pass.glowSigma);
            bindTarget (g, s->output->framebuffer, w, h, true);
            // Blending goes off so that the mix replaces the cleared output; the sharp sprites get
            // weight 0.85 and the blurred ones 1.3.
            g.Disable (GL_BLEND);
            drawMix (glowTarget->texture, 0.85f, s->layers[0]->texture, 1.3f);
        }
        return readBack (*pass.target, s->output->framebuffer);
    });
}

// The checks stand before runPass() so that no path is filled for a pass that cannot run. The fill
// happens on the calling thread, which then waits for the job, so pathCoverage does not change
// while it is uploaded.
bool GlGpuFxDevice::drawPathGlowPass (const GpuPathGlowPass& pass)
{
    if (pass.target == nullptr || pass.path == nullptr || resources == nullptr)
        return false;
    const int w = pass.target->getWidth(), h = pass.target->getHeight();
    const auto* maskTarget = glBitmap (pass.maskTarget);
    if (! drawsInto (maskTarget, w, h))
        return false;

    // The path is filled on the CPU (the edge table the CPU glow fills too) and uploaded as the
    // coverage mask; the blurs, the tint and the composite are the GPU's work.
    if (pathCoverage.getWidth() < w || pathCoverage.getHeight() < h)
        pathCoverage = juce::Image (juce::Image::SingleChannel, roundedGpuTargetSide (w), roundedGpuTargetSide (h), true,
                                    juce::SoftwareImageType());
    else
        pathCoverage.clear ({ 0, 0, w, h });
    {
        // The block ends the Graphics before the image is read for the upload. The clip keeps the
        // fill inside the region, the only part of a reused image that was cleared.
        juce::Graphics fill (pathCoverage);
        fill.reduceClipRegion (0, 0, w, h);
        fill.setColour (juce::Colours::white);
        fill.fillPath (*pass.path, pass.transform);
    }
    return runPass ([&]
    {
        auto* s = scratchFor (w, h);
        if (s == nullptr)
            return false;
        const auto& g = resources->gl();
        startRegion (w, h);
        {
            const juce::Image::BitmapData in (pathCoverage, juce::Image::BitmapData::readOnly);
            g.BindTexture (GL_TEXTURE_2D, maskTarget->texture);
            // Rows of one-byte pixels need not fit the usual alignment of 4, so it drops to 1 and
            // the row length carries the true stride. Both go back afterwards, as they belong to
            // the context.
            g.PixelStorei (GL_UNPACK_ALIGNMENT, 1);
            g.PixelStorei (GL_UNPACK_ROW_LENGTH, in.lineStride / in.pixelStride);
            // GL_RED fills the red channel; green and blue become 0 and alpha 1, so the coverage
            // is found in red alone.
            g.TexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, in.data);
            g.PixelStorei (GL_UNPACK_ROW_LENGTH, 0);
            g.PixelStorei (GL_UNPACK_ALIGNMENT, 4);
        }
        bindTarget (g, s->output->framebuffer, w, h, true);
        const float tint[] = { pass.red, pass.green, pass.blue };
        // The meter and dot passes ask for a glow without a tint. Here a tint is given, because
        // the mask carries coverage but no colour of its own.
        drawLayerGlow (*s, maskTarget->texture, pass.alpha, pass.sigma, true, tint, pass.colourImage, pass.colourScale,
                       pass.edgeMask);
        return readBack (*pass.target, s->output->framebuffer);
    });
}
